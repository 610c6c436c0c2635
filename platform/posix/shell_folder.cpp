/*
 * Only the roaming application-data folder is resolved: $XDG_CONFIG_HOME when it is absolute, else
 * $HOME/.config, returned as wide text.
 */
#include <cerrno>
#include <cstdlib>
#include <string>

#include "internal.h"

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR lpszPath, int csidl, BOOL fCreate) {
    if (lpszPath == nullptr || csidl != CSIDL_APPDATA) {
        SetLastError(EINVAL);
        return FALSE;
    }
    std::string folder;
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else if (home != nullptr && home[0] != '\0') {
        folder = std::string(home) + "/.config";
    } else {
        SetLastError(ENOENT);
        return FALSE;
    }
    const std::wstring wide = whplatform::Utf8ToWide(folder.c_str());
    // The check counts wide characters and keeps room for the terminator within MAX_PATH.
    if (wide.size() >= MAX_PATH) {
        SetLastError(ENAMETOOLONG);
        return FALSE;
    }
    // Whether the folder gets created does not change the result.
    if (fCreate) CreateDirectoryA(folder.c_str(), nullptr);
    wmemcpy(lpszPath, wide.c_str(), wide.size() + 1);
    return TRUE;
}
