// The launcher's log: the library's log in WCHAR, with the launcher's own
// mutex name, its folder rules by module name, the "WHLog" subfolder and
// the ShellExe rule. Its names live in whlauncher, so that a program may
// link it beside the library's log.
#ifndef WH_LAUNCHER_LOG_H
#define WH_LAUNCHER_LOG_H

#include "LogOptions.h"
#include "whplatform.h"

// The log files lie in this subfolder of the log folder.
#define LOG_SUBFOLDER L"WHLog"

namespace whlauncher {

// Defaults only: nothing in the launcher sets them.
struct LOG_SETTINGS {
    WCHAR LogFolder[LOG_SETTING_CHARS];
    WCHAR LogName[LOG_SETTING_CHARS];
    WCHAR LogModuleName[LOG_SETTING_CHARS];
};

extern LOG_SETTINGS g_LogSettings;

// Named log mutex, created at start-up and held around each file write.
extern HANDLE g_hLogMutex;

class CLogEx {
public:
    CLogEx();
    virtual ~CLogEx();

    // One line to the debugger output (bit 0) and/or the log file (bit 1).
    // Wide formats: %s takes a wide string.
    static void Log(const WCHAR* funcName, int outputs, int level, const WCHAR* format, ...);
};

// The one logger; valid once InitGlobalLogEx has run.
extern CLogEx& g_LogEx;

// Builds g_LogEx and registers ExitGlobalLogEx with atexit. Runs once.
void InitGlobalLogEx();
// Closes the log mutex without freeing the logger.
void ExitGlobalLogEx();

// Appends one time-stamped line to "<folder>/WHLog/<LogName>.01" under the
// log mutex. 0 when the file was opened and the line handed to it, -1
// otherwise (also for a null folder).
int write_log(const WCHAR* folder, const WCHAR* line);

// Shifts WHLog/<LogName>.05 <- .04 <- ... <- .01, deleting the oldest. 0
// when run through, -1 for a null or empty folder or a failed rename.
int rotate_log(const WCHAR* folder);

}  // namespace whlauncher

#endif
