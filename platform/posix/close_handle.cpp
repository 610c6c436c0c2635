// CloseHandle for every handle of the layer: a named mutex, else a file
// descriptor carried in the pointer.
#include <unistd.h>

#include <cerrno>

#include "internal.h"

BOOL CloseHandle(HANDLE h) {
    if (whplatform::CloseMutexHandle(h)) return TRUE;
    const int fd = WhFdFromHandle(h);
    if (h == INVALID_HANDLE_VALUE || fd < 0 || close(fd) != 0) {
        if (h == INVALID_HANDLE_VALUE || fd < 0) errno = EBADF;
        whplatform::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}
