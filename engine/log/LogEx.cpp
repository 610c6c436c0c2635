#include "LogEx.h"

#include <cstdlib>
#include <new>

#include "LogWriter.h"

LOG_SETTINGS g_LogSettings = {};
HANDLE g_hLogMutex = nullptr;

namespace {

// Storage for g_LogEx: built by InitGlobalLogEx at the end of the load,
// not by the C++ run time at whatever point this file happens to be linked.
alignas(CLogEx) unsigned char g_LogExStorage[sizeof(CLogEx)];
bool g_LogExBuilt = false;

const char* const kLevelNames[] = {"DEBUG", "INFO",   "NOTICE", "WARN",   "ERROR", "CRIT",
                                   "ALERT", "DEBUG0", "DEBUG1", "DEBUG2", "DEBUG3"};

void CloseLogMutex() {
    if (g_hLogMutex != nullptr) {
        CloseHandle(g_hLogMutex);
        g_hLogMutex = nullptr;
    }
}

}  // namespace

CLogEx& g_LogEx = *reinterpret_cast<CLogEx*>(g_LogExStorage);

CLogEx::CLogEx() {
    setlocale(LC_ALL, "Korean");

    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    unsigned char* sep = _mbsrchr(reinterpret_cast<unsigned char*>(path), WH_PATH_SEP);
    if (sep != nullptr) {
        strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, reinterpret_cast<char*>(sep + 1));
        unsigned char* dot = _mbsrchr(reinterpret_cast<unsigned char*>(g_LogSettings.LogName), '.');
        if (dot != nullptr) *dot = '\0';
    }

    char mutexName[MAX_PATH] = {};
    FormatMaxPath(mutexName, "Global\\DERAZ_%s_LOG_1", g_LogSettings.LogName);
    g_hLogMutex = CreateMutexA(nullptr, FALSE, mutexName);
}

CLogEx::~CLogEx() { CloseLogMutex(); }

void InitGlobalLogEx() {
    if (g_LogExBuilt) return;
    new (g_LogExStorage) CLogEx();
    g_LogExBuilt = true;
    atexit(ExitGlobalLogEx);
}

void ExitGlobalLogEx() { CloseLogMutex(); }

void CLogEx::Log(const char* funcName, int outputs, int level, const char* format, ...) {
    if (!LogCallAccepted(funcName, format, outputs, level)) return;

    LOG_SETTINGS& s = g_LogSettings;
    if (s.LogFolder[0] == '\0') {
        char exe[MAX_PATH] = {};
        if (GetModuleFileNameA(nullptr, exe, MAX_PATH) == 0) return;
        unsigned char* sep = _mbsrchr(reinterpret_cast<unsigned char*>(exe), WH_PATH_SEP);
        if (sep == nullptr) return;
        *sep = '\0';
        if (s.LogModuleName[0] == '\0')
            sprintf_s(s.LogModuleName, LOG_SETTING_CHARS, "%s", reinterpret_cast<char*>(sep + 1));
        sprintf_s(s.LogFolder, LOG_SETTING_CHARS, "%s" WH_PATH_SEP_STR "Logs", exe);
    }

    const DWORD tid = GetCurrentThreadId();
    const int pid = _getpid();
    DWORD session = 0;
    if (!ProcessIdToSessionId(static_cast<DWORD>(pid), &session)) session = 0;

    char line[LOG_LINE_CHARS] = {};
    char debugCopy[LOG_LINE_CHARS] = {};
    // Prefix cut at 1022, the whole line at 1023 characters.
    int len =
        sprintf_s(line, LOG_LINE_CHARS - 1, "[PID:%d] [SessionID:%d] [ThreadID:%d] [%s] [%s] [%s] ", pid,
                  static_cast<int>(session), static_cast<int>(tid), s.LogModuleName, kLevelNames[level], funcName);
    if (len < 0) len = 0;
    va_list args;
    va_start(args, format);
    vsprintf_s(line + len, LOG_LINE_CHARS - static_cast<size_t>(len), format, args);
    va_end(args);
    // A line is one record whatever a file name or a host's text holds: a
    // line break there must not start a line of the caller's making.
    for (char* c = line; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';

    if (outputs & LOG_OUT_DEBUGGER) {
        sprintf_s(debugCopy, LOG_LINE_CHARS - 1, "%s\n", line);
        OutputDebugStringA(debugCopy);
    }
    if (outputs & LOG_OUT_FILE) write_log(s.LogFolder, line);
}
