/*
 * Writes and rotates the launcher's log files. write_log appends one stamped line to
 * <folder>\WHLog\<LogName>.01 under the named mutex, first calling rotate_log when that file has
 * grown past LOG_ROTATE_SIZE, and pauses briefly after each line.
 */
#include "LogWriter.h"

void FormatMaxPath(WCHAR* buffer, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    vswprintf_s(buffer, MAX_PATH, format, args);
    va_end(args);
}

int rotate_log(const WCHAR* folder) {
    if (folder == nullptr || folder[0] == L'\0') return -1;

    WCHAR common[1019] = {};
    swprintf_s(common, 1019, L"%s" WH_PATH_SEP_STR L"%s", folder, LOG_SUBFOLDER);

    WCHAR from[LOG_PATH_CHARS] = {};
    WCHAR to[LOG_PATH_CHARS] = {};
    swprintf_s(from, LOG_PATH_CHARS - 1, L"%s" WH_PATH_SEP_STR L"%s.%02d", common, g_LogSettings.LogName,
               LOG_FILE_COUNT);
    // Mode 4 tests read access. The oldest file is deleted so the shift below has a free place at
    // the top.
    if (from[0] != L'\0' && _waccess_s(from, 4) == 0) _wunlink(from);

    // Counting down frees each target before it is filled: with five files, .04 moves to .05, then
    // .03 to .04, and so on down to .01 to .02. A missing number is skipped.
    for (int n = LOG_FILE_COUNT - 1; n >= 1; --n) {
        swprintf_s(from, LOG_PATH_CHARS - 1, L"%s" WH_PATH_SEP_STR L"%s.%02d", common, g_LogSettings.LogName, n);
        swprintf_s(to, LOG_PATH_CHARS - 1, L"%s" WH_PATH_SEP_STR L"%s.%02d", common, g_LogSettings.LogName, n + 1);
        if (from[0] != L'\0' && _waccess_s(from, 4) == 0) {
            // Never replaces: a file left in the way ends the shift.
            if (_wrename(from, to) != 0) return -1;
        }
    }
    return 0;
}

int write_log(const WCHAR* folder, const WCHAR* line) {
    if (folder == nullptr || line == nullptr || line[0] == L'\0') return -1;

    // Not examined: an abandoned mutex counts as acquired, and without a
    // mutex the line is written unlocked.
    WaitForSingleObject(g_hLogMutex, INFINITE);

    if (g_LogSettings.LogName[0] == L'\0') swprintf_s(g_LogSettings.LogName, LOG_SETTING_CHARS, L"%s", L"whLog");

    WCHAR subfolder[LOG_PATH_CHARS] = {};
    WCHAR path[LOG_PATH_CHARS] = {};
    swprintf_s(subfolder, LOG_PATH_CHARS - 1, L"%s" WH_PATH_SEP_STR L"%s", folder, LOG_SUBFOLDER);
    swprintf_s(path, LOG_PATH_CHARS - 1, L"%s" WH_PATH_SEP_STR L"%s" WH_PATH_SEP_STR L"%s.01", folder, LOG_SUBFOLDER,
               g_LogSettings.LogName);

    // One level: the log folder itself must exist.
    CreateDirectoryW(subfolder, nullptr);

    struct _stat64i32 st {};
    // Rotating before the open means that, when the shift succeeds, this line starts a fresh .01
    // after the old one has moved to .02.
    if (_wstat64i32(path, &st) == 0 && st.st_size > LOG_ROTATE_SIZE) rotate_log(folder);

    int result = -1;
    FILE* file = nullptr;
    if (WhOpenLogFile(&file, path) == 0 && file != nullptr) {
        SYSTEMTIME t{};
        GetLocalTime(&t);
        WCHAR stamp[40] = {};
        swprintf_s(stamp, 40, L"%.4d-%.2d-%.2d %.2d:%.2d:%.2d:%.3d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                   t.wSecond, t.wMilliseconds);
        WCHAR fileLine[LOG_PATH_CHARS] = {};
        swprintf_s(fileLine, LOG_PATH_CHARS - 1, L"%s : %s\n", stamp, line);
        fputws(fileLine, file);
        fflush(file);
        fclose(file);
        result = 0;
    }

    // The mutex is released whether or not the file opened. The 2 ms sleep then delays every
    // caller of write_log.
    ReleaseMutex(g_hLogMutex);
    Sleep(2);
    return result;
}
