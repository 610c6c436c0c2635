#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "internal.h"

namespace {

// Windows places each view in a range of its own, aligned to and rounded up
// to this allocation granularity, with no access past the file's pages.
constexpr size_t kAllocationGranularity = 64 * 1024;

// munmap needs the lengths; Windows callers give only the base.
std::mutex g_viewGuard;
std::map<const void*, whplatform::ViewRange>& Views() {
    static auto* views = new std::map<const void*, whplatform::ViewRange>();
    return *views;
}

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// Reserves an inaccessible range of `length` bytes aligned to the
// granularity; nullptr on failure, with the last error set.
void* ReserveAligned(size_t length) {
    const size_t asked = length + kAllocationGranularity;
    void* raw = mmap(nullptr, asked, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = RoundUp(start, kAllocationGranularity);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t tail = aligned + length, end = start + asked;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    return reinterpret_cast<void*>(aligned);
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
    // Only a file has a mapping; a FIFO, device or socket has none.
    if (!S_ISREG(st.st_mode)) {
        SetLastError(EACCES);
        return nullptr;
    }
    const uint64_t maximum = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    // Windows refuses to map an empty file, and a read-only mapping cannot
    // grow the file.
    if ((maximum == 0 && st.st_size == 0) || maximum > static_cast<uint64_t>(st.st_size)) {
        SetLastError(EINVAL);
        return nullptr;
    }
    // The mapping handle is a descriptor of its own, above the standard
    // streams: never 0, which reads as NULL.
    const int fd = fcntl(WhFdFromHandle(hFile), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    return WhHandleFromFd(fd);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap) {
    const int fd = WhFdFromHandle(hFileMappingObject);
    if (hFileMappingObject == nullptr || hFileMappingObject == INVALID_HANDLE_VALUE || fd < 0 ||
        dwDesiredAccess != FILE_MAP_READ) {
        SetLastError(EINVAL);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    // Only a file has a mapping; a FIFO, device or socket has none.
    if (!S_ISREG(st.st_mode)) {
        SetLastError(EACCES);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // As on Windows, a view never reaches past the end of its mapping, and
    // a read-only mapping is never larger than its file.
    if (fileSize <= offset || dwNumberOfBytesToMap > fileSize - offset) {
        SetLastError(EACCES);
        return nullptr;
    }
    const size_t length = dwNumberOfBytesToMap != 0 ? dwNumberOfBytesToMap : static_cast<size_t>(fileSize - offset);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const whplatform::ViewRange range{length, RoundUp(length, page), RoundUp(length + 1, kAllocationGranularity)};
    // Rounded up from one byte past the view, so that a view of a whole
    // number of ranges is followed by an inaccessible one too, whatever
    // else the process maps: the walks' memory test then answers the same
    // on every run.
    void* base = ReserveAligned(range.reserved);
    if (base == nullptr) return nullptr;
    if (mmap(base, length, PROT_READ, MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(offset)) == MAP_FAILED) {
        whplatform::SetLastErrorFromErrno();
        munmap(base, range.reserved);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_viewGuard);
    Views()[base] = range;
    return base;
}

bool whplatform::FindView(const void* address, const void** base, ViewRange* range) {
    std::lock_guard<std::mutex> g(g_viewGuard);
    auto it = Views().upper_bound(address);
    if (it == Views().begin()) return false;
    --it;
    const uintptr_t start = reinterpret_cast<uintptr_t>(it->first);
    if (reinterpret_cast<uintptr_t>(address) - start >= it->second.reserved) return false;
    *base = it->first;
    *range = it->second;
    return true;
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
        length = it->second.reserved;
        Views().erase(it);
    }
    if (munmap(const_cast<void*>(lpBaseAddress), length) != 0) {
        whplatform::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}
