#include "LogWriter.h"

void FormatMaxPath(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsprintf_s(buffer, MAX_PATH, format, args);
    va_end(args);
}

void FormatLogTimestamp(const SYSTEMTIME& t, char* out, size_t outSize) {
    sprintf_s(out, outSize, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d:%.3d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
              t.wSecond, t.wMilliseconds);
}

int rotate_log(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return -1;

    char common[1019] = {};
    sprintf_s(common, sizeof common, "%s" WH_PATH_SEP_STR "%s", folder, g_LogSettings.LogName);

    char from[LOG_PATH_CHARS] = {};
    char to[LOG_PATH_CHARS] = {};
    sprintf_s(from, LOG_PATH_CHARS - 1, "%s.%02d", common, LOG_FILE_COUNT);
    if (from[0] != '\0' && _access_s(from, 4) == 0) _unlink(from);

    for (int n = LOG_FILE_COUNT - 1; n >= 1; --n) {
        sprintf_s(from, LOG_PATH_CHARS - 1, "%s.%02d", common, n);
        sprintf_s(to, LOG_PATH_CHARS - 1, "%s.%02d", common, n + 1);
        if (from[0] != '\0' && _access_s(from, 4) == 0) {
            // Never replaces: a file left in the way ends the shift.
            if (WhRenameNoReplace(from, to) != 0) return -1;
        }
    }
    return 0;
}

int write_log(const char* folder, const char* line) {
    if (line == nullptr || line[0] == '\0') return -1;

    // Not examined: an abandoned mutex counts as acquired, and without a
    // mutex the line is written unlocked.
    WaitForSingleObject(g_hLogMutex, INFINITE);

    if (g_LogSettings.LogName[0] == '\0') strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "whLog");

    char path[LOG_PATH_CHARS] = {};
    sprintf_s(path, LOG_PATH_CHARS - 1, "%s" WH_PATH_SEP_STR "%s.01", folder, g_LogSettings.LogName);

    CreateDirectoryA(folder, nullptr);

    struct _stat st {};
    if (_stat(path, &st) == 0 && st.st_size > LOG_ROTATE_SIZE) rotate_log(folder);

    int result = -1;
    FILE* file = nullptr;
    if (WhOpenLogFile(&file, path) == 0 && file != nullptr) {
        SYSTEMTIME t{};
        GetLocalTime(&t);
        char stamp[40] = {};
        FormatLogTimestamp(t, stamp, sizeof stamp);
        char fileLine[LOG_PATH_CHARS] = {};
        sprintf_s(fileLine, LOG_PATH_CHARS - 1, "%s : %s\n", stamp, line);
        fputs(fileLine, file);
        fflush(file);
        fclose(file);
        result = 0;
    }

    ReleaseMutex(g_hLogMutex);
    Sleep(2);
    return result;
}
