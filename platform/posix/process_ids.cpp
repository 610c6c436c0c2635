/*
 * Thread, process and session ids from Linux calls; the thread id is the kernel's id, not a
 * pthread handle.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include "internal.h"

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

int _getpid() { return static_cast<int>(getpid()); }

BOOL ProcessIdToSessionId(DWORD dwProcessId, DWORD* pSessionId) {
    if (pSessionId == nullptr) return FALSE;
    // The session id is the process id of the session leader.
    const pid_t sid = getsid(static_cast<pid_t>(dwProcessId));
    if (sid < 0) {
        whplatform::SetLastErrorFromErrno();
        return FALSE;
    }
    *pSessionId = static_cast<DWORD>(sid);
    return TRUE;
}
