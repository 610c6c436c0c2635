/*
 * At process attach, stores the file-name part of the library's own path in DllFileName; other
 * loader events return at once.
 */
#include "DllMain.h"

#include "WHAvStaticMLAnalysisCore.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID) {
    if (fdwReason != DLL_PROCESS_ATTACH) return TRUE;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(static_cast<HMODULE>(hinstDLL), path, MAX_PATH);
    // The last separator is found with a multibyte-aware search, so a trail byte equal to the
    // separator is not taken for one.
    unsigned char* sep = _mbsrchr(reinterpret_cast<unsigned char*>(path), WH_PATH_SEP);
    if (sep == nullptr) return TRUE;
    // A name that does not fit leaves DllFileName empty.
    strcpy_s(DllFileName, DLL_FILE_NAME_CHARS, reinterpret_cast<char*>(sep + 1));
    return TRUE;
}
