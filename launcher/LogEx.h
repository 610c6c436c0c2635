#ifndef WH_LAUNCHER_LOG_EX_H
#define WH_LAUNCHER_LOG_EX_H

#include "LogOptions.h"
#include "LogSettings.h"

// The launcher's wide-character logger.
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

#endif
