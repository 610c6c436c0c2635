#ifndef WH_DLL_MAIN_H
#define WH_DLL_MAIN_H

#include "whplatform.h"

// Records the library's own file name at process attach; always TRUE.
// The loader's entry on Windows: unmangled, in the system's convention.
extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

#endif
