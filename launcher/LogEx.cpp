/*
 * Implements the launcher's wide-character logger on the shared LOG_SETTINGS and log mutex. The
 * constructor, run once through InitGlobalLogEx, names the log after the executable and creates
 * the mutex. Log filters a call, fills in the default folder and module name, builds one prefixed
 * line and sends it to the debugger and/or write_log. The logger lives in raw storage and is never
 * destroyed; at exit only the mutex is closed.
 */
#include "LogEx.h"

#include <cstdlib>
#include <new>

#include "LogWriter.h"

LOG_SETTINGS g_LogSettings = {};
HANDLE g_hLogMutex = nullptr;

namespace {

alignas(CLogEx) unsigned char g_LogExStorage[sizeof(CLogEx)];
bool g_LogExBuilt = false;

// Indexed directly by level, so only levels 0 to 10 fall on an entry.
const WCHAR* const kLevelNames[] = {L"DEBUG", L"INFO",   L"NOTICE", L"WARN",   L"ERROR", L"CRIT",
                                    L"ALERT", L"DEBUG0", L"DEBUG1", L"DEBUG2", L"DEBUG3"};

// Explorer's shell extension must not take the C runtime's file locks.
const WCHAR kShellExeText[] =
    L"Shellexe log is returned in write_log because explorer.exe occur the crash at _locking API in win 8";

// Clears the handle after closing it, so the atexit call and the destructor can both run without
// closing it twice.
void CloseLogMutex() {
    if (g_hLogMutex != nullptr) {
        CloseHandle(g_hLogMutex);
        g_hLogMutex = nullptr;
    }
}

// Folder and module name from the executable's path, with the rules some
// host module names bring. False when the path cannot be had.
bool TakeDefaults(LOG_SETTINGS& s) {
    WCHAR exe[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) return false;
    WCHAR* sep = wcsrchr(exe, WH_PATH_SEP);
    if (sep == nullptr) return false;
    *sep = L'\0';
    if (s.LogModuleName[0] == L'\0') swprintf_s(s.LogModuleName, LOG_SETTING_CHARS, L"%s", sep + 1);

    if (wcsstr(s.LogModuleName, L"ZEVadaRiv") != nullptr) {
        WCHAR* parent = wcsrchr(exe, WH_PATH_SEP);
        if (parent != nullptr) *parent = L'\0';
    }

    if (_wcsicmp(s.LogModuleName, L"VOZove.exe") == 0 || _wcsicmp(s.LogModuleName, L"VOZovex64.exe") == 0) {
        WCHAR appData[MAX_PATH] = {};
        SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE);
        swprintf_s(s.LogFolder, LOG_SETTING_CHARS, L"%s" WH_PATH_SEP_STR L"Wardhound", appData);
        CreateDirectoryW(s.LogFolder, nullptr);
    } else {
        swprintf_s(s.LogFolder, LOG_SETTING_CHARS, L"%s", exe);
    }
    return true;
}

}  // namespace

CLogEx& g_LogEx = *reinterpret_cast<CLogEx*>(g_LogExStorage);

CLogEx::CLogEx() {
    _wsetlocale(LC_ALL, L"Korean");

    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    WCHAR* sep = wcsrchr(path, WH_PATH_SEP);
    if (sep != nullptr) {
        // The log name is the file name without its last extension: C:\P\WH100.exe gives WH100 and
        // the mutex Global\WH100_WH100_LOG_1. If the path cannot be had, the name stays empty
        // until write_log sets whLog, and the mutex is named with the empty name.
        swprintf_s(g_LogSettings.LogName, LOG_SETTING_CHARS, L"%s", sep + 1);
        WCHAR* dot = wcsrchr(g_LogSettings.LogName, L'.');
        if (dot != nullptr) *dot = L'\0';
    }

    WCHAR mutexName[MAX_PATH] = {};
    FormatMaxPath(mutexName, L"Global\\WH100_%s_LOG_1", g_LogSettings.LogName);
    g_hLogMutex = CreateMutexW(nullptr, FALSE, mutexName);
}

CLogEx::~CLogEx() { CloseLogMutex(); }

void InitGlobalLogEx() {
    if (g_LogExBuilt) return;
    // Placement new into the static storage. g_LogExBuilt makes later calls return at once, and
    // the object is never destroyed.
    new (g_LogExStorage) CLogEx();
    g_LogExBuilt = true;
    atexit(ExitGlobalLogEx);
}

void ExitGlobalLogEx() { CloseLogMutex(); }

void CLogEx::Log(const WCHAR* funcName, int outputs, int level, const WCHAR* format, ...) {
    if (!LogCallAccepted(funcName, format, outputs, level)) return;

    LOG_SETTINGS& s = g_LogSettings;
    if (s.LogFolder[0] == L'\0' && !TakeDefaults(s)) return;

    const DWORD tid = GetCurrentThreadId();
    const int pid = _getpid();
    DWORD session = 0;
    // A failed session lookup logs session 0 rather than dropping the line.
    if (!ProcessIdToSessionId(static_cast<DWORD>(pid), &session)) session = 0;

    WCHAR line[LOG_LINE_CHARS] = {};
    WCHAR debugCopy[LOG_LINE_CHARS] = {};
    // Prefix cut at 1022, the whole line at 1023 code units.
    int len =
        swprintf_s(line, LOG_LINE_CHARS - 1, L"[PID:%d] [SessionID:%d] [ThreadID:%d] [%s] [%s] [%s] ", pid,
                   static_cast<int>(session), static_cast<int>(tid), s.LogModuleName, kLevelNames[level], funcName);
    // A failed prefix format counts as zero length, so the message is then written from the start
    // of the buffer.
    if (len < 0) len = 0;
    va_list args;
    va_start(args, format);
    vswprintf_s(line + len, LOG_LINE_CHARS - static_cast<size_t>(len), format, args);
    va_end(args);
    // A line is one record whatever a path or a message holds: a line break
    // there must not start a line of the caller's making.
    for (WCHAR* c = line; *c != L'\0'; ++c)
        if (*c < 0x20 || *c == 0x7F) *c = L'?';

    // The debugger copy gets its own newline. The file line has none here, because write_log adds
    // the time stamp and the newline.
    if (outputs & LOG_OUT_DEBUGGER) {
        swprintf_s(debugCopy, LOG_LINE_CHARS - 1, L"%s\n", line);
        OutputDebugStringW(debugCopy);
    }
    if (outputs & LOG_OUT_FILE) {
        if (wcsstr(s.LogModuleName, L"ShellExe") != nullptr)
            OutputDebugStringW(kShellExeText);
        else
            write_log(s.LogFolder, line);
    }
}
