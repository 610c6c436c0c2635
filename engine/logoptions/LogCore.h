// The mechanics of the log for both character widths: the library's log
// (char, in the ANSI code page) and the launcher's (WCHAR). Each log keeps
// its own settings, defaults and formats; the mutex name, the line with its
// prefix and control-byte rule, the file line with its stamp, the rotation
// and the locked append are these, once.
#ifndef WH_LOG_CORE_H
#define WH_LOG_CORE_H

#include <cstdlib>
#include <new>

#include "LogOptions.h"
#include "whplatform.h"

namespace whlog {

// The text and file calls of each width.
template <typename Char>
struct Calls;

template <>
struct Calls<char> {
    static int FormatV(char* out, size_t size, const char* format, va_list args) {
        return vsprintf_s(out, size, format, args);
    }
    static void MakeFolder(const char* path) { CreateDirectoryA(path, nullptr); }
    static bool LargerThan(const char* path, long long limit) {
        struct _stat st {};
        return _stat(path, &st) == 0 && st.st_size > limit;
    }
    static bool Exists(const char* path) { return _access_s(path, 4) == 0; }
    static void Remove(const char* path) { _unlink(path); }
    static int Rename(const char* from, const char* to) { return WhRenameNoReplace(from, to); }
    static void Put(const char* text, FILE* file) { fputs(text, file); }
    static HANDLE CreateLogMutex(const char* name) { return CreateMutexA(nullptr, FALSE, name); }
    static void ToDebugger(const char* text) { OutputDebugStringA(text); }
    static bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }
    static void SetLocale(const char* name) { setlocale(LC_ALL, name); }
    static DWORD ExecutablePath(char* out, DWORD size) { return GetModuleFileNameA(nullptr, out, size); }
    // Multibyte-aware: a trail byte is never taken for the one looked for.
    static char* LastOf(char* text, char c) {
        return reinterpret_cast<char*>(_mbsrchr(reinterpret_cast<unsigned char*>(text), static_cast<unsigned char>(c)));
    }
};

template <>
struct Calls<WCHAR> {
    static int FormatV(WCHAR* out, size_t size, const WCHAR* format, va_list args) {
        return vswprintf_s(out, size, format, args);
    }
    static void MakeFolder(const WCHAR* path) { CreateDirectoryW(path, nullptr); }
    static bool LargerThan(const WCHAR* path, long long limit) {
        struct _stat64i32 st {};
        return _wstat64i32(path, &st) == 0 && st.st_size > limit;
    }
    static bool Exists(const WCHAR* path) { return _waccess_s(path, 4) == 0; }
    static void Remove(const WCHAR* path) { _wunlink(path); }
    static int Rename(const WCHAR* from, const WCHAR* to) { return _wrename(from, to); }
    static void Put(const WCHAR* text, FILE* file) { fputws(text, file); }
    static HANDLE CreateLogMutex(const WCHAR* name) { return CreateMutexW(nullptr, FALSE, name); }
    static void ToDebugger(const WCHAR* text) { OutputDebugStringW(text); }
    static bool IsControl(WCHAR c) { return c < 0x20 || c == 0x7F; }
    static void SetLocale(const WCHAR* name) { _wsetlocale(LC_ALL, name); }
    static DWORD ExecutablePath(WCHAR* out, DWORD size) { return GetModuleFileNameW(nullptr, out, size); }
    static WCHAR* LastOf(WCHAR* text, WCHAR c) { return wcsrchr(text, c); }
};

// A format of either width from one literal: WH_LOG_TEXT(Char, "%s : %s\n").
template <typename Char>
constexpr const Char* Pick(const char* narrow, const WCHAR* wide);
template <>
constexpr const char* Pick<char>(const char* narrow, const WCHAR*) {
    return narrow;
}
template <>
constexpr const WCHAR* Pick<WCHAR>(const char*, const WCHAR* wide) {
    return wide;
}
#define WH_LOG_TEXT(Char, text) ::whlog::Pick<Char>(text, L##text)

// Bounded printf of either width; the result is cut, never overrun.
template <typename Char>
int Format(Char* out, size_t size, const Char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = Calls<Char>::FormatV(out, size, format, args);
    va_end(args);
    return n;
}

// The name of a level 0 to 6 (the table goes on to DEBUG3 for 10, levels
// the entry refuses).
template <typename Char>
const Char* LevelName(int level) {
    static const Char* const names[] = {
        WH_LOG_TEXT(Char, "DEBUG"),  WH_LOG_TEXT(Char, "INFO"),   WH_LOG_TEXT(Char, "NOTICE"),
        WH_LOG_TEXT(Char, "WARN"),   WH_LOG_TEXT(Char, "ERROR"),  WH_LOG_TEXT(Char, "CRIT"),
        WH_LOG_TEXT(Char, "ALERT"),  WH_LOG_TEXT(Char, "DEBUG0"), WH_LOG_TEXT(Char, "DEBUG1"),
        WH_LOG_TEXT(Char, "DEBUG2"), WH_LOG_TEXT(Char, "DEBUG3")};
    return names[level];
}

// The logger's construction: the locale "Korean" (its result ignored), and
// LogName from the executable's file name up to its last dot; without a
// separator in the path (or without the path) it stays as it was.
template <typename Char>
void TakeLogName(Char (&logName)[LOG_SETTING_CHARS]) {
    Calls<Char>::SetLocale(WH_LOG_TEXT(Char, "Korean"));
    Char path[MAX_PATH] = {};
    Calls<Char>::ExecutablePath(path, MAX_PATH);
    Char* sep = Calls<Char>::LastOf(path, WH_PATH_SEP);
    if (sep == nullptr) return;
    Format(logName, LOG_SETTING_CHARS, WH_LOG_TEXT(Char, "%s"), sep + 1);
    Char* dot = Calls<Char>::LastOf(logName, '.');
    if (dot != nullptr) *dot = 0;
}

// Closes a log mutex when it is open and sets it to none.
inline void CloseLogMutex(HANDLE& mutex) {
    if (mutex != nullptr) {
        CloseHandle(mutex);
        mutex = nullptr;
    }
}

// Builds a log's one logger in its storage, once, and registers the log's
// exit routine with the C run time.
template <typename Logger>
void BuildLoggerOnce(unsigned char (&storage)[sizeof(Logger)], bool& built, void (*exitRoutine)()) {
    if (built) return;
    new (storage) Logger();
    built = true;
    atexit(exitRoutine);
}

// "Global\<tag>_<LogName>_LOG_1" into 260 characters, cut at 259.
template <typename Char>
HANDLE CreateNamedLogMutex(const Char* tag, const Char* logName) {
    Char name[MAX_PATH] = {};
    Format(name, MAX_PATH, WH_LOG_TEXT(Char, "Global\\%s_%s_LOG_1"), tag, logName);
    return Calls<Char>::CreateLogMutex(name);
}

// "YYYY-MM-DD HH:MM:SS:mmm" into a buffer of at least 40 characters.
template <typename Char>
void FormatTimestamp(const SYSTEMTIME& t, Char* out, size_t outSize) {
    Format(out, outSize, WH_LOG_TEXT(Char, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d:%.3d"), t.wYear, t.wMonth, t.wDay, t.wHour,
           t.wMinute, t.wSecond, t.wMilliseconds);
}

// The line: prefix (cut at 1022), message, the whole cut at 1023, and no
// control character anywhere, so that whatever a name or a message holds,
// a line is one record and cannot start a line of the caller's making.
template <typename Char>
void BuildLine(Char (&line)[LOG_LINE_CHARS], const Char* moduleName, const Char* levelName, const Char* funcName,
               const Char* format, va_list args) {
    const DWORD tid = GetCurrentThreadId();
    const int pid = _getpid();
    DWORD session = 0;
    if (!ProcessIdToSessionId(static_cast<DWORD>(pid), &session)) session = 0;
    int len =
        Format(line, LOG_LINE_CHARS - 1, WH_LOG_TEXT(Char, "[PID:%d] [SessionID:%d] [ThreadID:%d] [%s] [%s] [%s] "),
               pid, static_cast<int>(session), static_cast<int>(tid), moduleName, levelName, funcName);
    if (len < 0) len = 0;
    Calls<Char>::FormatV(line + len, LOG_LINE_CHARS - static_cast<size_t>(len), format, args);
    for (Char* c = line; *c != 0; ++c)
        if (Calls<Char>::IsControl(*c)) *c = '?';
}

// The debugger copy: "%s\n", cut at 1022.
template <typename Char>
void ToDebugger(const Char* line) {
    Char copy[LOG_LINE_CHARS] = {};
    Format(copy, LOG_LINE_CHARS - 1, WH_LOG_TEXT(Char, "%s\n"), line);
    Calls<Char>::ToDebugger(copy);
}

// Shifts "<base>.05" <- .04 <- ... <- .01, deleting the oldest; a rename
// never replaces, so a file left in the way ends the shift with -1.
template <typename Char>
int RotateFiles(const Char* base) {
    Char from[LOG_PATH_CHARS] = {};
    Char to[LOG_PATH_CHARS] = {};
    const Char* numbered = WH_LOG_TEXT(Char, "%s.%02d");
    Format(from, LOG_PATH_CHARS - 1, numbered, base, LOG_FILE_COUNT);
    if (from[0] != 0 && Calls<Char>::Exists(from)) Calls<Char>::Remove(from);
    for (int n = LOG_FILE_COUNT - 1; n >= 1; --n) {
        Format(from, LOG_PATH_CHARS - 1, numbered, base, n);
        Format(to, LOG_PATH_CHARS - 1, numbered, base, n + 1);
        if (from[0] != 0 && Calls<Char>::Exists(from) && Calls<Char>::Rename(from, to) != 0) return -1;
    }
    return 0;
}

// "<folder>/<LogName>", the common part of the numbered names (cut at 1018).
template <typename Char>
void FormatBase(Char (&base)[1019], const Char* folder, const Char* logName) {
    Format(base, sizeof base / sizeof base[0], WH_LOG_TEXT(Char, "%s" WH_PATH_SEP_STR "%s"), folder, logName);
}

// Appends one stamped line to "<folder>/<LogName>.01" under the log mutex,
// making the folder's last level and shifting the set first when the
// current file has grown past the limit. 0 when the file was opened and
// the line handed to it, -1 otherwise; a null folder or a null or empty
// line gives -1 at once (no lock, no folder, no pause).
template <typename Char>
int AppendLine(Char* logName, HANDLE mutex, const Char* folder, const Char* line) {
    if (folder == nullptr || line == nullptr || line[0] == 0) return -1;

    // Not examined: an abandoned mutex counts as acquired, and without a
    // mutex the line is written unlocked.
    WaitForSingleObject(mutex, INFINITE);

    if (logName[0] == 0) Format(logName, LOG_SETTING_CHARS, WH_LOG_TEXT(Char, "%s"), WH_LOG_TEXT(Char, "whLog"));

    Char path[LOG_PATH_CHARS] = {};
    Format(path, LOG_PATH_CHARS - 1, WH_LOG_TEXT(Char, "%s" WH_PATH_SEP_STR "%s.01"), folder, logName);

    Calls<Char>::MakeFolder(folder);

    if (Calls<Char>::LargerThan(path, LOG_ROTATE_SIZE)) {
        Char base[1019] = {};
        FormatBase(base, folder, logName);
        RotateFiles(base);
    }

    int result = -1;
    FILE* file = nullptr;
    // Only a plain file of this user's: another account may share the folder.
    if (WhOpenLogFile(&file, path) == 0 && file != nullptr) {
        SYSTEMTIME t{};
        GetLocalTime(&t);
        Char stamp[40] = {};
        FormatTimestamp(t, stamp, 40);
        Char fileLine[LOG_PATH_CHARS] = {};
        Format(fileLine, LOG_PATH_CHARS - 1, WH_LOG_TEXT(Char, "%s : %s\n"), stamp, line);
        Calls<Char>::Put(fileLine, file);
        fflush(file);
        fclose(file);
        result = 0;
    }

    ReleaseMutex(mutex);
    Sleep(2);
    return result;
}

}  // namespace whlog

#endif
