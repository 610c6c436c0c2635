// Runs the whole PE analysis on arbitrary bytes, by path and by handle.
// Reads stay inside the file, so the exception guard must never fire here:
// a guard line means a read left the view, and is reported as a crash.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzBodies.h"
#include "LogEx.h"
#include "PE_Infomation.h"

namespace {

std::string g_path;

void OnDebugText(const char* text, void*) {
    if (strstr(text, "Fail to occur except") != nullptr) {
        fprintf(stderr, "guarded read left the file: %s", text);
        abort();
    }
}

void Setup() {
    InitGlobalLogEx();
    char dir[] = "/tmp/whfuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    g_path = std::string(dir) + "/input.bin";
    strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, dir);
    strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "fuzz");
    WhSetDebugOutputListener(&OnDebugText, nullptr);
}

}  // namespace

int FuzzPeInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    // Detailed lines on for one input in eight, so that their formatting
    // runs too; every line written costs the log writer's pause.
    g_LogSettings.DetailLog = size > 0 && (data[0] & 7) == 7;
    FILE* f = fopen(g_path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    ULONGLONG reserved = 0;
    {
        STATIC_DATA record;
        CPE_Infomation pe;
        pe.AnalysisByPath(g_path.c_str(), &record, &reserved, 1);
    }
    const int fd = open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) abort();
    {
        STATIC_DATA record;
        CPE_Infomation pe;
        pe.MaxFuncNameLen = 40;
        pe.AnalysisByHandle(WhHandleFromFd(fd), g_path.c_str(), static_cast<DWORD>(size), &record, &reserved,
                            static_cast<DWORD>(size));
    }
    close(fd);
    return 0;
}
