// The layer's own calls (whplatform/extensions.h) over the Windows API.
#include <cerrno>
#include <climits>
#include <mutex>

#include "whplatform.h"
#include "whplatform/diagnostics.h"
#include "whplatform/window_message.h"

namespace {

std::mutex g_listenerGuard;
WhDebugListener g_listener = nullptr;
void* g_listenerContext = nullptr;

}  // namespace

void WhSetDebugOutputListener(WhDebugListener listener, void* context) {
    std::lock_guard<std::mutex> g(g_listenerGuard);
    g_listener = listener;
    g_listenerContext = context;
}

#undef OutputDebugStringA
void WhOutputDebugStringA(LPCSTR text) {
    if (text == nullptr) return;
    // The debugger's call keeps the last error as it was; so does this.
    const DWORD savedError = GetLastError();
    OutputDebugStringA(text);
    WhDebugListener listener;
    void* context;
    {
        std::lock_guard<std::mutex> g(g_listenerGuard);
        listener = g_listener;
        context = g_listenerContext;
    }
    if (listener) listener(text, context);
    SetLastError(savedError);
}

#undef _stat32
#undef _stat64i32
namespace {

template <typename Status, typename Time>
int StatWithin32Bits(const char* path, Status* buffer) {
    if (path == nullptr || buffer == nullptr) {
        errno = EINVAL;
        return -1;
    }
    struct _stat64 st {};
    if (_stat64(path, &st) != 0) return -1;
    if (st.st_size > INT32_MAX || st.st_size < 0) {
        errno = EOVERFLOW;
        return -1;
    }
    *buffer = {};
    buffer->st_dev = st.st_dev;
    buffer->st_ino = st.st_ino;
    buffer->st_mode = st.st_mode;
    buffer->st_nlink = st.st_nlink;
    buffer->st_uid = st.st_uid;
    buffer->st_gid = st.st_gid;
    buffer->st_rdev = st.st_rdev;
    buffer->st_size = static_cast<_off_t>(st.st_size);
    buffer->st_atime = static_cast<Time>(st.st_atime);
    buffer->st_mtime = static_cast<Time>(st.st_mtime);
    buffer->st_ctime = static_cast<Time>(st.st_ctime);
    return 0;
}

}  // namespace

int WhStat32(const char* path, struct _stat32* buffer) {
    return StatWithin32Bits<struct _stat32, __time32_t>(path, buffer);
}

int WhStat64i32(const char* path, struct _stat64i32* buffer) {
    return StatWithin32Bits<struct _stat64i32, __time64_t>(path, buffer);
}

// A named mutex is the kernel's own object: there is no lock file.
bool WhMutexLockFilePath(LPCSTR, char* out, size_t outSize) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

int WhRenameNoReplace(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing destination fails.
    if (MoveFileExA(oldName, newName, 0)) return 0;
    errno = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return -1;
}

// Windows has real windows: the tray's socket exists on POSIX only.
bool WhWindowSocketPath(LPCWSTR, char* out, size_t outSize) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

namespace {

HANDLE CreateLogHandle(const char* path, DWORD access, DWORD share, DWORD flags) {
    return CreateFileA(path, access, share, nullptr, OPEN_ALWAYS, flags, nullptr);
}
HANDLE CreateLogHandle(const wchar_t* path, DWORD access, DWORD share, DWORD flags) {
    return CreateFileW(path, access, share, nullptr, OPEN_ALWAYS, flags, nullptr);
}

// The run time's "a+t" open (read and append, readers and writers shared,
// the last error as the open left it), but never through a reparse point:
// the point itself is opened and refused, as is anything but a disk file.
template <typename Char>
errno_t OpenLogFile(FILE** pFile, const Char* path) {
    if (pFile == nullptr) return EINVAL;
    *pFile = nullptr;
    if (path == nullptr) return EINVAL;
    HANDLE h = CreateLogHandle(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    }
    const DWORD openError = GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(h);
        SetLastError(ERROR_BAD_FILE_TYPE);
        return EACCES;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_TEXT);
    if (fd < 0) {
        CloseHandle(h);
        return EMFILE;
    }
    *pFile = _fdopen(fd, "a+t");
    if (*pFile == nullptr) {
        _close(fd);
        return EMFILE;
    }
    SetLastError(openError);
    return 0;
}

}  // namespace

errno_t WhOpenLogFile(FILE** pFile, const char* path) { return OpenLogFile(pFile, path); }
errno_t WhOpenLogFile(FILE** pFile, const wchar_t* path) { return OpenLogFile(pFile, path); }
