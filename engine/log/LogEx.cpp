/*
 * Holds the library's one logger and its shared settings. InitGlobalLogEx places a CLogEx in
 * static storage, and its constructor takes LogName and opens the named mutex. Log checks the
 * call, fills the folder on first use, builds the cleaned line and sends it to the debugger and/or
 * write_log.
 */
#include "LogEx.h"

#include "LogCore.h"
#include "LogWriter.h"

LOG_SETTINGS g_LogSettings = {};
HANDLE g_hLogMutex = nullptr;

namespace {

// Storage for g_LogEx: built by InitGlobalLogEx at the end of the load,
// not by the C++ run time at whatever point this file happens to be linked.
alignas(CLogEx) unsigned char g_LogExStorage[sizeof(CLogEx)];
// Set by BuildLoggerOnce so a second InitGlobalLogEx builds nothing.
bool g_LogExBuilt = false;

}  // namespace

CLogEx& g_LogEx = *reinterpret_cast<CLogEx*>(g_LogExStorage);

CLogEx::CLogEx() {
    whlog::TakeLogName(g_LogSettings.LogName);
    g_hLogMutex = whlog::CreateNamedLogMutex("DERAZ", g_LogSettings.LogName);
}

CLogEx::~CLogEx() { whlog::CloseLogMutex(g_hLogMutex); }

void InitGlobalLogEx() { whlog::BuildLoggerOnce<CLogEx>(g_LogExStorage, g_LogExBuilt, ExitGlobalLogEx); }

void ExitGlobalLogEx() { whlog::CloseLogMutex(g_hLogMutex); }

void CLogEx::Log(const char* funcName, int outputs, int level, const char* format, ...) {
    if (!LogCallAccepted(funcName, format, outputs, level)) return;

    LOG_SETTINGS& s = g_LogSettings;
    // The first accepted call fills the folder. For an executable at dir<sep>scan.exe, the folder
    // becomes dir<sep>Logs and an empty module name becomes scan.exe. With no path or no
    // separator, the line is dropped and the next call tries again.
    if (s.LogFolder[0] == '\0') {
        char exe[MAX_PATH] = {};
        if (GetModuleFileNameA(nullptr, exe, MAX_PATH) == 0) return;
        char* sep = whlog::Calls<char>::LastOf(exe, WH_PATH_SEP);
        if (sep == nullptr) return;
        *sep = '\0';
        if (s.LogModuleName[0] == '\0') sprintf_s(s.LogModuleName, LOG_SETTING_CHARS, "%s", sep + 1);
        sprintf_s(s.LogFolder, LOG_SETTING_CHARS, "%s" WH_PATH_SEP_STR "Logs", exe);
    }

    char line[LOG_LINE_CHARS] = {};
    va_list args;
    va_start(args, format);
    whlog::BuildLine(line, s.LogModuleName, whlog::LevelName<char>(level), funcName, format, args);
    va_end(args);

    // The output bits are independent, so LOG_OUT_BOTH writes to both.
    if (outputs & LOG_OUT_DEBUGGER) whlog::ToDebugger(line);
    if (outputs & LOG_OUT_FILE) write_log(s.LogFolder, line);
}
