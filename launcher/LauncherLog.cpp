/*
 * Holds the launcher's logger in its own namespace. The settings, the named mutex and the logger
 * object live here, and line building, rotation and appending are handed to the whlog helpers with
 * this logger's mutex name and WHLog subfolder. InitGlobalLogEx must run before g_LogEx is used,
 * and Log fills in the folder and module name on its first accepted call when no folder is set.
 */
#include "LauncherLog.h"

#include "LogCore.h"

namespace whlauncher {

LOG_SETTINGS g_LogSettings = {};
HANDLE g_hLogMutex = nullptr;

namespace {

// Raw storage for the one logger, built in place once. Its destructor is never called, and at exit
// only the mutex is closed.
alignas(CLogEx) unsigned char g_LogExStorage[sizeof(CLogEx)];
bool g_LogExBuilt = false;

// Explorer's shell extension must not take the C runtime's file locks.
const WCHAR kShellExeText[] =
    L"Shellexe log is returned in write_log because explorer.exe occur the crash at _locking API in win 8";

// Folder and module name from the executable's path, with the rules some
// host module names bring. False when the path cannot be had.
bool TakeDefaults(LOG_SETTINGS& s) {
    WCHAR exe[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) return false;
    WCHAR* sep = wcsrchr(exe, WH_PATH_SEP);
    if (sep == nullptr) return false;
    *sep = L'\0';
    if (s.LogModuleName[0] == L'\0') swprintf_s(s.LogModuleName, LOG_SETTING_CHARS, L"%s", sep + 1);

    // For a module name holding this text, the folder moves one level up, so C:\A\B becomes C:\A.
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

// "<folder>/WHLog", where the numbered files lie.
void FormatFilesFolder(WCHAR (&out)[LOG_PATH_CHARS], const WCHAR* folder) {
    swprintf_s(out, LOG_PATH_CHARS - 1, L"%s" WH_PATH_SEP_STR L"%s", folder, LOG_SUBFOLDER);
}

}  // namespace

CLogEx& g_LogEx = *reinterpret_cast<CLogEx*>(g_LogExStorage);

CLogEx::CLogEx() {
    whlog::TakeLogName(g_LogSettings.LogName);
    g_hLogMutex = whlog::CreateNamedLogMutex(L"WH100", g_LogSettings.LogName);
}

CLogEx::~CLogEx() { whlog::CloseLogMutex(g_hLogMutex); }

void InitGlobalLogEx() { whlog::BuildLoggerOnce<CLogEx>(g_LogExStorage, g_LogExBuilt, ExitGlobalLogEx); }

void ExitGlobalLogEx() { whlog::CloseLogMutex(g_hLogMutex); }

void CLogEx::Log(const WCHAR* funcName, int outputs, int level, const WCHAR* format, ...) {
    if (!LogCallAccepted(funcName, format, outputs, level)) return;

    LOG_SETTINGS& s = g_LogSettings;
    // A folder already set is kept, and only an empty one makes Log take the defaults. They are
    // therefore taken once, unless the executable's path cannot be had, in which case the line is
    // dropped.
    if (s.LogFolder[0] == L'\0' && !TakeDefaults(s)) return;

    WCHAR line[LOG_LINE_CHARS] = {};
    va_list args;
    va_start(args, format);
    whlog::BuildLine(line, s.LogModuleName, whlog::LevelName<WCHAR>(level), funcName, format, args);
    va_end(args);

    if (outputs & LOG_OUT_DEBUGGER) whlog::ToDebugger(line);
    if (outputs & LOG_OUT_FILE) {
        // Any module name containing ShellExe sends the fixed text to the debugger instead of a
        // file line, so such a process never opens the log file.
        if (wcsstr(s.LogModuleName, L"ShellExe") != nullptr)
            OutputDebugStringW(kShellExeText);
        else
            write_log(s.LogFolder, line);
    }
}

int rotate_log(const WCHAR* folder) {
    if (folder == nullptr || folder[0] == L'\0') return -1;
    WCHAR files[LOG_PATH_CHARS] = {};
    FormatFilesFolder(files, folder);
    WCHAR base[1019] = {};
    whlog::FormatBase(base, files, g_LogSettings.LogName);
    return whlog::RotateFiles(base);
}

int write_log(const WCHAR* folder, const WCHAR* line) {
    if (folder == nullptr) return -1;
    // One level: the log folder itself must exist.
    WCHAR files[LOG_PATH_CHARS] = {};
    FormatFilesFolder(files, folder);
    return whlog::AppendLine(g_LogSettings.LogName, g_hLogMutex, files, line);
}

}  // namespace whlauncher
