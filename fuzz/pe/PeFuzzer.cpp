// Runs the whole PE analysis on arbitrary bytes, by path and by handle,
// with the true size, host sizes smaller and larger than it, and a file cut
// short after it was mapped. Reads stay inside the file, so outside the cut
// the exception guard must never fire: a guard line means a read left the
// view, and is reported as a crash. A cut file may fault only under it.
// On Windows the handle is the file's mapping, as a host passes it, and
// the cut is refused while the file is mapped: there the guard must never
// fire at all.
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzBodies.h"
#include "LogEx.h"
#include "PE_Infomation.h"
#include "whplatform/diagnostics.h"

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
    g_path = FuzzScratchFile("input.bin");
    WhSetDebugOutputListener(&OnDebugText, nullptr);
}

// The handle a host passes by handle, and its release.
#if defined(_WIN32)
struct HostHandle {
    HANDLE file = CreateFileA(g_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // An empty file has no mapping: the engine is then passed none.
    HANDLE mapping =
        file == INVALID_HANDLE_VALUE ? nullptr : CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    bool Ok() const { return file != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return mapping; }
    ~HostHandle() {
        if (mapping != nullptr) CloseHandle(mapping);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
};

// Windows refuses the cut while the file is mapped (and here, while the
// analyser holds it open without sharing writes).
bool CutFile(size_t size) {
    HANDLE writer = CreateFileA(g_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (writer == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    const bool cut = SetFilePointerEx(writer, at, nullptr, FILE_BEGIN) && SetEndOfFile(writer);
    CloseHandle(writer);
    return cut;
}
#else
struct HostHandle {
    int fd = open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
    bool Ok() const { return fd >= 0; }
    HANDLE Get() const { return WhHandleFromFd(fd); }
    ~HostHandle() {
        if (fd >= 0) close(fd);
    }
};

bool CutFile(size_t size) {
    if (truncate(g_path.c_str(), static_cast<off_t>(size)) != 0) abort();
    return true;
}
#endif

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
    {
        const HostHandle host;
        if (!host.Ok()) abort();
        // The true size, one byte less, and larger sizes, which the mapping
        // refuses as Windows does.
        const uint64_t larger = uint64_t{size} + 1 + (size > 1 ? data[1] * 64u : 0u);
        for (const uint64_t hostSize : {uint64_t{size}, uint64_t{size} - (size > 0 ? 1 : 0), larger}) {
            STATIC_DATA record;
            CPE_Infomation pe;
            pe.MaxFuncNameLen = 40;
            pe.AnalysisByHandle(host.Get(), g_path.c_str(), static_cast<DWORD>(hostSize), &record, &reserved,
                                static_cast<DWORD>(hostSize));
        }
    }
    // The file cut short once mapped, as another process may do: the cut
    // point is taken from the input.
    const size_t cut = size > 2 ? (size * data[2]) / 256 : 0;
    {
        STATIC_DATA record;
        CPE_Infomation pe;
        if (pe.OpenFileByPath(g_path.c_str()) == 1) {
            g_fileCut = CutFile(cut);
            if (pe.IsPE(g_path.c_str()) == 1) pe.Analysis(g_path.c_str(), &record);
            g_fileCut = false;
        }
    }
    return 0;
}
