#include <cerrno>
#include <unistd.h>

#include "internal.h"

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

void whplatform::SetLastErrorFromErrno() { t_lastError = static_cast<DWORD>(errno); }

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
