#ifndef WH_LAUNCHER_LOG_EX_H
#define WH_LAUNCHER_LOG_EX_H

#include "LogSettings.h"

// Output bits of CLogEx::Log.
#define LOG_OUT_DEBUGGER 1
#define LOG_OUT_FILE 2
#define LOG_OUT_BOTH 3

// Levels of CLogEx::Log.
#define LOG_DEBUG 0
#define LOG_INFO 1
#define LOG_NOTICE 2
#define LOG_WARN 3
#define LOG_ERROR 4
#define LOG_CRIT 5
#define LOG_ALERT 6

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
