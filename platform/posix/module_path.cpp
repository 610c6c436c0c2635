/*
 * Module paths in the Windows GetModuleFileName form: the executable comes from /proc/self/exe,
 * and any other module from the file name dladdr reports for its handle, made absolute against the
 * current directory. CopyOut applies the Windows truncation rules. The wide form fetches the
 * narrow path first, then converts it and truncates in wide characters. Failures set the thread's
 * last error to errno-style codes.
 */
#include <dlfcn.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <string>

#include "internal.h"

namespace {

// Copies path into the caller's buffer the way Windows does: cut to
// nSize - 1 characters, terminated; nSize when cut.
DWORD CopyOut(const char* path, LPSTR out, DWORD nSize) {
    if (out == nullptr || nSize == 0) {
        SetLastError(ENOBUFS);
        return 0;
    }
    const size_t len = strlen(path);
    // For example, nSize 5 and a 10-byte path copy 4 bytes and a terminator, then return 5.
    if (len >= nSize) {
        memcpy(out, path, nSize - 1);
        out[nSize - 1] = '\0';
        SetLastError(ENOBUFS);
        return nSize;
    }
    memcpy(out, path, len + 1);
    return static_cast<DWORD>(len);
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    char path[PATH_MAX + 1];
    if (hModule == nullptr) {
        // readlink writes no terminator and at most PATH_MAX bytes, so path[n] stays inside the
        // buffer.
        const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
        if (n <= 0) {
            whplatform::SetLastErrorFromErrno();
            return 0;
        }
        path[n] = '\0';
        return CopyOut(path, lpFilename, nSize);
    }
    Dl_info info{};
    if (dladdr(hModule, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        SetLastError(ENOENT);
        return 0;
    }
    // dli_fname is the path the loader used, possibly relative; like
    // Windows, name the file as loaded, without resolving links.
    if (info.dli_fname[0] == '/') return CopyOut(info.dli_fname, lpFilename, nSize);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        whplatform::SetLastErrorFromErrno();
        return 0;
    }
    // A relative name is joined to the working directory as it stands at the time of this call.
    std::string full = std::string(cwd) + "/" + info.dli_fname;
    return CopyOut(full.c_str(), lpFilename, nSize);
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    char path[PATH_MAX + 1];
    if (GetModuleFileNameA(hModule, path, sizeof path) == 0) return 0;
    if (lpFilename == nullptr || nSize == 0) {
        SetLastError(ENOBUFS);
        return 0;
    }
    const std::wstring wide = whplatform::Utf8ToWide(path);
    if (wide.size() >= nSize) {
        wmemcpy(lpFilename, wide.data(), nSize - 1);
        lpFilename[nSize - 1] = L'\0';
        SetLastError(ENOBUFS);
        return nSize;
    }
    wmemcpy(lpFilename, wide.c_str(), wide.size() + 1);
    return static_cast<DWORD>(wide.size());
}
