/*
 * Makes one scratch folder per process for the fuzz bodies and points the engine's log into it.
 * FuzzScratchFolder creates the folder on its first call, through a function-local static, and
 * sets the log folder and name there. FuzzScratchFile calls it, so any first use sets everything
 * up. FuzzWriteInput replaces a file's whole contents, and all three abort on failure.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FuzzBodies.h"
#include "LogEx.h"
#include "whplatform.h"

namespace {

#if defined(_WIN32)
// No mkdtemp: a new name until creating it succeeds.
std::string MakeScratchFolder() {
    const std::string base = std::filesystem::temp_directory_path().string();
    // Up to 1000 names are tried. Only a name that already exists moves on to the next try; any
    // other failure aborts.
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        std::string dir = base;
        if (!dir.empty() && dir.back() != '\\') dir += '\\';
        // When the tick count has not moved between tries, the attempt number alone makes the name
        // new.
        dir += "whfuzz." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount()) + "." +
               std::to_string(attempt);
        if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    abort();
}
#else
std::string MakeScratchFolder() {
    // mkdtemp rewrites the six Xs in place, so this must be a writable array rather than a
    // literal.
    char dir[] = "/tmp/whfuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    return dir;
}
#endif

}  // namespace

const std::string& FuzzScratchFolder() {
    // Initialised once, so every later call returns the same folder without touching the log
    // settings again.
    static const std::string folder = [] {
        InitGlobalLogEx();
        const std::string dir = MakeScratchFolder();
        strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, dir.c_str());
        strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "fuzz");
        return dir;
    }();
    return folder;
}

std::string FuzzScratchFile(const char* name) { return FuzzScratchFolder() + WH_PATH_SEP_STR + name; }

void FuzzWriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    // A size of 0 leaves an empty file, because wb truncates and the write is skipped.
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    // A failing fclose can mean buffered bytes never reached the file, so it aborts too.
    if (fclose(f) != 0) abort();
}
