/*
 * Writes the ERROR line that PeGuarded emits after a fault, naming the operation and the file
 * path. The two memory-read codes are logged by name.
 */
#include "PeGuard.h"

#include "LogEx.h"

void PeLogException(const char* funcName, DWORD code, const char* path) {
    if (code == EXCEPTION_ACCESS_VIOLATION) {
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_ERROR,
                    "Fail to occur except, ExceptionErr : EXCEPTION_ACCESS_VIOLATION(0x%08x), Path : %s",
                    static_cast<unsigned int>(code), path);
    } else if (code == EXCEPTION_IN_PAGE_ERROR) {
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_ERROR,
                    "Fail to occur except, ExceptionErr : EXCEPTION_IN_PAGE_ERROR(0x%08x), Path : %s",
                    static_cast<unsigned int>(code), path);
    } else {
        // Any other code also carries the thread's last error.
        CLogEx::Log(funcName, LOG_OUT_BOTH, LOG_ERROR,
                    "Fail to occur except, ExceptionErr : 0x%08x, LastErr : %d, Path : %s",
                    static_cast<unsigned int>(code), static_cast<int>(GetLastError()), path);
    }
}
