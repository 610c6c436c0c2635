#ifndef WH_LOG_EX_H
#define WH_LOG_EX_H

#include "LogOptions.h"
#include "LogSettings.h"

class CLogEx {
public:
    CLogEx();
    virtual ~CLogEx();

    // One line to the debugger output (bit 0) and/or the log file (bit 1).
    static void Log(const char* funcName, int outputs, int level, const char* format, ...) WH_PRINTF_FORMAT(4, 5);
};

// The one logger; valid once InitGlobalLogEx has run.
extern CLogEx& g_LogEx;

// Builds g_LogEx and registers ExitGlobalLogEx to run at unload. Runs once;
// later calls do nothing.
void InitGlobalLogEx();
// Closes the log mutex without freeing the logger.
void ExitGlobalLogEx();

#endif
