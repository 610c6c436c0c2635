// Writes COUNT lines of about SIZE characters into FOLDER, each line
// numbered "child ID line N" so the parent can find every one. FOLDER "-"
// keeps the logger's defaults (folder, name and module from the executable).
#include <cstdlib>
#include <string>

#include "LogEx.h"

#if !defined(_WIN32)
#include <signal.h>

#include <cstdio>

// Linked with --wrap=fflush: with WH_STOP_IN_FLUSH set, the writer stops
// itself inside each file write, between handing the line to the file and
// closing it, so that a test can look at the lock there.
extern "C" int __real_fflush(FILE* file);
extern "C" int __wrap_fflush(FILE* file) {
    if (file != nullptr && getenv("WH_STOP_IN_FLUSH") != nullptr) raise(SIGSTOP);
    return __real_fflush(file);
}
#endif

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    InitGlobalLogEx();
    if (std::string(argv[1]) != "-") {
        strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, argv[1]);
        strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "multi");
        strcpy_s(g_LogSettings.LogModuleName, LOG_SETTING_CHARS, "child");
    }
    const int id = atoi(argv[2]);
    const int count = atoi(argv[3]);
    const std::string pad(static_cast<size_t>(atoi(argv[4])), 'p');
    for (int n = 0; n < count; ++n)
        CLogEx::Log("writer", LOG_OUT_FILE, LOG_INFO, "child %d line %d %s end", id, n, pad.c_str());
    return 0;
}
