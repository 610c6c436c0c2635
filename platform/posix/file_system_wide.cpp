// Wide forms of the file calls: the name in UTF-8, then the narrow form.
#include <sys/stat.h>
#include <wctype.h>

#include <cerrno>
#include <climits>

#include "internal.h"

using whplatform::WideToUtf8;

// A null path is passed on as null rather than as an empty name, so the narrow call decides how a
// missing path fails.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
    if (path == nullptr) return CreateDirectoryA(nullptr, attributes);
    return CreateDirectoryA(WideToUtf8(path).c_str(), attributes);
}

int _wstat64i32(const wchar_t* path, struct _stat64i32* buffer) {
    if (path == nullptr || buffer == nullptr) {
        errno = EINVAL;
        return -1;
    }
    struct _stat st {};
    if (_stat(WideToUtf8(path).c_str(), &st) != 0) return -1;
    // A size above INT32_MAX does not fit the 32-bit field: a 3 GiB file gives EOVERFLOW and
    // leaves buffer untouched.
    if (st.st_size > INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    // Only the mode and size are filled in; every other field of buffer keeps what it held.
    buffer->st_mode = st.st_mode;
    buffer->st_size = static_cast<int32_t>(st.st_size);
    return 0;
}

errno_t _waccess_s(const wchar_t* path, int mode) {
    if (path == nullptr) return EINVAL;
    return _access_s(WideToUtf8(path).c_str(), mode);
}

int _wunlink(const wchar_t* path) {
    if (path == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return _unlink(WideToUtf8(path).c_str());
}

int _wrename(const wchar_t* oldName, const wchar_t* newName) {
    if (oldName == nullptr || newName == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return WhRenameNoReplace(WideToUtf8(oldName).c_str(), WideToUtf8(newName).c_str());
}

errno_t _wfopen_s(FILE** pFile, const wchar_t* filename, const wchar_t* mode) {
    // *pFile is cleared before the other checks, so the null-argument failures below leave the
    // caller holding null.
    if (pFile == nullptr) return EINVAL;
    *pFile = nullptr;
    if (filename == nullptr || mode == nullptr) return EINVAL;
    return fopen_s(pFile, WideToUtf8(filename).c_str(), WideToUtf8(mode).c_str());
}

errno_t WhOpenLogFile(FILE** pFile, const wchar_t* path) {
    // The cast picks the narrow overload; a bare nullptr would match both overloads and be
    // ambiguous.
    if (path == nullptr) return WhOpenLogFile(pFile, static_cast<const char*>(nullptr));
    return WhOpenLogFile(pFile, WideToUtf8(path).c_str());
}

int _wcsicmp(const wchar_t* a, const wchar_t* b) {
    for (;; ++a, ++b) {
        // Each side is folded by towlower under the current locale before comparing, so L"ABC" and
        // L"abc" give 0; the first folded pair that differs decides the sign.
        const wint_t ca = towlower(static_cast<wint_t>(*a));
        const wint_t cb = towlower(static_cast<wint_t>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        // Equal and zero means both strings ended at the same place.
        if (ca == 0) return 0;
    }
}
