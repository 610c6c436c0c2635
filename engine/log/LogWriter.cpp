/*
 * The file side of the library's log: each call passes the shared LogName, and appends also pass
 * the log mutex, to the whlog routines.
 */
#include "LogWriter.h"

#include "LogCore.h"

void FormatMaxPath(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsprintf_s(buffer, MAX_PATH, format, args);
    va_end(args);
}

int rotate_log(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return -1;
    // Sized for FormatBase, which cuts the base name at 1018 characters.
    char base[1019] = {};
    whlog::FormatBase(base, folder, g_LogSettings.LogName);
    return whlog::RotateFiles(base);
}

int write_log(const char* folder, const char* line) {
    return whlog::AppendLine(g_LogSettings.LogName, g_hLogMutex, folder, line);
}
