#include <cstdio>
#include <cstdlib>

#include "FuzzBodies.h"
#include "LogEx.h"

const std::string& FuzzScratchFolder() {
    static const std::string folder = [] {
        InitGlobalLogEx();
        char dir[] = "/tmp/whfuzz.XXXXXX";
        if (mkdtemp(dir) == nullptr) abort();
        strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, dir);
        strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "fuzz");
        return std::string(dir);
    }();
    return folder;
}

void FuzzWriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();
}
