/*
 * Maps Windows file opening and querying onto POSIX descriptors. CreateFileA turns the access and
 * disposition values into open flags, accepts only regular files, and wraps the descriptor as a
 * handle. The size and identity queries call fstat on the descriptor behind a handle. New
 * descriptors are moved above 0 to 2, so a handle never takes a standard stream's slot.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"

// A descriptor of 0 to 2 is duplicated to the lowest free one from 3 up, marked close-on-exec, and
// the original is closed; errno from the duplication survives the close. Negative and higher
// values pass through unchanged.
int whplatform::AboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                   DWORD, HANDLE) {
    if (lpFileName == nullptr) {
        SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    // Asking for neither read nor write access opens for reading only.
    const bool rd = dwDesiredAccess & GENERIC_READ, wr = dwDesiredAccess & GENERIC_WRITE;
    flags |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
    switch (dwCreationDisposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
        default: SetLastError(EINVAL); return INVALID_HANDLE_VALUE;
    }
    // Never blocks: opening a FIFO for reading would wait for a writer.
    const int fd = whplatform::AboveStandardStreams(open(lpFileName, flags | O_NONBLOCK, 0666));
    if (fd < 0) {
        whplatform::SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    const bool statFailed = fstat(fd, &st) != 0;
    // A descriptor that cannot be examined is refused too, closed, with the fstat error as the
    // last error.
    if (statFailed || !S_ISREG(st.st_mode)) {
        // Windows opens no folder as a file; the files the engine opens are
        // never FIFOs, devices or sockets, whose reads could block or never end.
        if (!statFailed) errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        whplatform::SetLastErrorFromErrno();
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK is cleared once the file is known to be regular, so later reads behave normally.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return WhHandleFromFd(fd);
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    struct stat st {};
    if (hFile == INVALID_HANDLE_VALUE || fstat(WhFdFromHandle(hFile), &st) != 0) {
        whplatform::SetLastErrorFromErrno();
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // A 5 GiB file (0x140000000) gives a high part of 1 and a returned low part of 0x40000000.
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

BOOL GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS fileInformationClass,
                                  LPVOID lpFileInformation, DWORD dwBufferSize) {
    if (fileInformationClass != FileIdInfo || lpFileInformation == nullptr || dwBufferSize < sizeof(FILE_ID_INFO)) {
        SetLastError(EINVAL);
        return FALSE;
    }
    struct stat st {};
    if (hFile == INVALID_HANDLE_VALUE || fstat(WhFdFromHandle(hFile), &st) != 0) {
        whplatform::SetLastErrorFromErrno();
        return FALSE;
    }
    FILE_ID_INFO info{};
    // The device number stands in as the volume serial.
    info.VolumeSerialNumber = static_cast<ULONGLONG>(st.st_dev);
    const uint64_t inode = static_cast<uint64_t>(st.st_ino);
    // The inode's bytes fill the first eight bytes of the identifier, least significant first; the
    // rest stays zero from info{}.
    for (int i = 0; i < 8; ++i) info.FileId.Identifier[i] = static_cast<BYTE>(inode >> (8 * i));
    memcpy(lpFileInformation, &info, sizeof(info));
    return TRUE;
}
