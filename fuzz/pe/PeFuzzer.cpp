// Runs the whole PE analysis on arbitrary bytes, by path and by handle,
// with the true size, host sizes smaller and larger than it, and a file cut
// short after it was mapped. Reads stay inside the file, so outside the cut
// the exception guard must never fire: a guard line means a read left the
// view, and is reported as a crash. A cut file may fault only under it.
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
bool g_fileCut = false;

void OnDebugText(const char* text, void*) {
    if (!g_fileCut && strstr(text, "Fail to occur except") != nullptr) {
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
    // The true size, one byte less, and larger sizes, which the mapping
    // refuses as Windows does.
    const uint64_t larger = uint64_t{size} + 1 + (size > 1 ? data[1] * 64u : 0u);
    for (const uint64_t hostSize : {uint64_t{size}, uint64_t{size} - (size > 0 ? 1 : 0), larger}) {
        STATIC_DATA record;
        CPE_Infomation pe;
        pe.MaxFuncNameLen = 40;
        pe.AnalysisByHandle(WhHandleFromFd(fd), g_path.c_str(), static_cast<DWORD>(hostSize), &record, &reserved,
                            static_cast<DWORD>(hostSize));
    }
    close(fd);
    // The file cut short once mapped, as another process may do: the cut
    // point is taken from the input.
    const size_t cut = size > 2 ? (size * data[2]) / 256 : 0;
    {
        STATIC_DATA record;
        CPE_Infomation pe;
        if (pe.OpenFileByPath(g_path.c_str()) == 1) {
            if (truncate(g_path.c_str(), static_cast<off_t>(cut)) != 0) abort();
            g_fileCut = true;
            if (pe.IsPE(g_path.c_str()) == 1) pe.Analysis(g_path.c_str(), &record);
            g_fileCut = false;
        }
    }
    return 0;
}
