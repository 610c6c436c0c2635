#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "internal.h"

namespace {

// munmap needs the length; Windows callers give only the base.
std::mutex g_viewGuard;
std::map<const void*, size_t>& Views() {
    static auto* views = new std::map<const void*, size_t>();
    return *views;
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCSTR lpName) {
    struct stat st {};
    if (hFile == INVALID_HANDLE_VALUE || hFile == nullptr || flProtect != PAGE_READONLY || lpName != nullptr) {
        SetLastError(EINVAL);
        return nullptr;
    }
    if (fstat(WhFdFromHandle(hFile), &st) != 0) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    const uint64_t maximum = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    // Windows refuses to map an empty file, and a read-only mapping cannot
    // grow the file.
    if ((maximum == 0 && st.st_size == 0) || maximum > static_cast<uint64_t>(st.st_size)) {
        SetLastError(EINVAL);
        return nullptr;
    }
    // The mapping handle is a descriptor of its own; never 0, which reads
    // as NULL.
    const int fd = fcntl(WhFdFromHandle(hFile), F_DUPFD_CLOEXEC, 1);
    if (fd < 0) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    return WhHandleFromFd(fd);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
    const int fd = WhFdFromHandle(hFileMappingObject);
    if (hFileMappingObject == nullptr || hFileMappingObject == INVALID_HANDLE_VALUE || fd < 0 ||
        dwDesiredAccess != FILE_MAP_READ) {
        SetLastError(EINVAL);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    size_t length = dwNumberOfBytesToMap;
    if (length == 0) {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            whplatform::SetLastErrorFromErrno();
            return nullptr;
        }
        if (static_cast<uint64_t>(st.st_size) <= offset) {
            SetLastError(EINVAL);
            return nullptr;
        }
        length = static_cast<size_t>(static_cast<uint64_t>(st.st_size) - offset);
    }
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_viewGuard);
    Views()[base] = length;
    return base;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    size_t length = 0;
    {
        std::lock_guard<std::mutex> g(g_viewGuard);
        auto it = Views().find(lpBaseAddress);
        if (it == Views().end()) {
            SetLastError(EINVAL);
            return FALSE;
        }
        length = it->second;
        Views().erase(it);
    }
    if (munmap(const_cast<void*>(lpBaseAddress), length) != 0) {
        whplatform::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

bool whplatform::FindView(const void* address, const void** base, size_t* length) {
    std::lock_guard<std::mutex> g(g_viewGuard);
    auto it = Views().upper_bound(address);
    if (it == Views().begin()) return false;
    --it;
    const auto* start = static_cast<const char*>(it->first);
    if (static_cast<const char*>(address) >= start + it->second) return false;
    *base = it->first;
    *length = it->second;
    return true;
}
