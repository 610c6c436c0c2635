// Log settings of the launcher: defaults only, nothing sets them.
#ifndef WH_LAUNCHER_LOG_SETTINGS_H
#define WH_LAUNCHER_LOG_SETTINGS_H

#include "whplatform.h"

#define LOG_SETTING_CHARS 260

struct LOG_SETTINGS {
    WCHAR LogFolder[LOG_SETTING_CHARS];
    WCHAR LogName[LOG_SETTING_CHARS];
    WCHAR LogModuleName[LOG_SETTING_CHARS];
};

extern LOG_SETTINGS g_LogSettings;

// Named log mutex, created at start-up and held around each file write.
extern HANDLE g_hLogMutex;

#endif
