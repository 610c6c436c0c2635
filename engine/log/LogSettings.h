// Process-wide log settings, shared by the log entry, the file writer and
// the exported SMASetLogInfo.
#ifndef WH_LOG_SETTINGS_H
#define WH_LOG_SETTINGS_H

#include "LogOptions.h"
#include "whplatform.h"

struct LOG_SETTINGS {
    char LogFolder[LOG_SETTING_CHARS];
    char LogName[LOG_SETTING_CHARS];
    char LogModuleName[LOG_SETTING_CHARS];
    // Detailed lines of the parser and the core when not 0; the logger
    // itself never reads it.
    int DetailLog;
};

extern LOG_SETTINGS g_LogSettings;

// Whether the detail switch asks for the detailed lines.
inline bool DetailLogOn() { return g_LogSettings.DetailLog != 0; }

// Named log mutex, created at load and held around each file write.
extern HANDLE g_hLogMutex;

#endif
