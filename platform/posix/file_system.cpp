#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    if (path == nullptr || mkdir(path, 0777) != 0) {
        if (path == nullptr) errno = EINVAL;
        whplatform::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

namespace {

// Removes what Windows could delete as a file: a regular file, or a link
// itself. A folder fails with EISDIR; a device, FIFO or socket, which no
// Windows name can delete, with EACCES.
int UnlinkFile(const char* path) {
    struct stat st {};
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (lstat(path, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        return -1;
    }
    return unlink(path);
}

}  // namespace

BOOL DeleteFileA(LPCSTR path) {
    if (UnlinkFile(path) != 0) {
        whplatform::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

int _stat(const char* path, struct _stat* buffer) {
    struct stat st {};
    if (path == nullptr || buffer == nullptr || stat(path, &st) != 0) {
        if (path == nullptr || buffer == nullptr) errno = EINVAL;
        return -1;
    }
    buffer->st_mode = static_cast<uint32_t>(st.st_mode);
    buffer->st_size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    return 0;
}

errno_t _access_s(const char* path, int mode) {
    if (path == nullptr || (mode & ~6) != 0) return EINVAL;
    // Windows grants read access to every existing file.
    const int how = (mode & 2) ? W_OK : F_OK;
    return access(path, how) == 0 ? 0 : errno;
}

int _unlink(const char* path) { return UnlinkFile(path); }

int WhRenameNoReplace(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const long r = syscall(SYS_renameat2, AT_FDCWD, oldName, AT_FDCWD, newName, RENAME_NOREPLACE);
    if (r == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without RENAME_NOREPLACE: link + unlink never replaces.
    if (link(oldName, newName) != 0) return -1;
    return unlink(oldName);
}

errno_t fopen_s(FILE** pFile, const char* filename, const char* mode) {
    if (pFile == nullptr) return EINVAL;
    *pFile = nullptr;
    if (filename == nullptr || mode == nullptr) return EINVAL;
    std::string m;
    for (const char* c = mode; *c; ++c)
        if (*c != 't') m += *c;
    // Reading in text mode (the default without 'b') folds CR LF and stops
    // at 0x1A, as the Windows runtime does.
    if (m == "r")
        *pFile = whplatform::OpenTextForReading(filename);
    else
        *pFile = fopen(filename, m.c_str());
    if (*pFile) return 0;
    // As the Windows C runtime's failed open does, this sets the last error.
    const int code = errno;
    whplatform::SetLastErrorFromErrno();
    return code;
}

errno_t WhOpenLogFile(FILE** pFile, const char* path) {
    if (pFile == nullptr) return EINVAL;
    *pFile = nullptr;
    if (path == nullptr) return EINVAL;
    // Another account that can write into a shared log folder may put a
    // link, a FIFO or a file of its own at the name: none of them is
    // written to, and none blocks (the log lock is held here).
    int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0)) {
            close(fd);
            fd = -1;
            errno = EACCES;
        }
    }
    if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        *pFile = fdopen(fd, "a+");
        if (*pFile == nullptr) {
            const int code = errno;
            close(fd);
            errno = code;
        }
    }
    if (*pFile) return 0;
    const int code = errno;
    whplatform::SetLastErrorFromErrno();
    return code;
}

errno_t _sopen_s(int* pfh, const char* filename, int oflag, int, int pmode) {
    if (pfh == nullptr) return EINVAL;
    *pfh = -1;
    // Only the flags the engine uses; _O_BINARY makes no difference here.
    if (filename == nullptr || (oflag & ~(_O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY)) != 0) return EINVAL;
    int flags = O_CLOEXEC | O_NOFOLLOW | ((oflag & _O_WRONLY) ? O_WRONLY : O_RDONLY);
    if (oflag & _O_CREAT) flags |= O_CREAT;
    if (oflag & _O_EXCL) flags |= O_EXCL;
    const mode_t mode = ((pmode & _S_IREAD) ? S_IRUSR : 0) | ((pmode & _S_IWRITE) ? S_IWUSR : 0);
    const int fd = open(filename, flags, mode);
    if (fd < 0) {
        const int code = errno;
        whplatform::SetLastErrorFromErrno();
        return code;
    }
    *pfh = fd;
    return 0;
}

FILE* _fdopen(int fd, const char* mode) {
    std::string m;
    for (const char* c = mode ? mode : ""; *c; ++c)
        if (*c != 't') m += *c;
    return fdopen(fd, m.c_str());
}

int _close(int fd) { return close(fd); }
