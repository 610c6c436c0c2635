#ifndef WH_DLL_MAIN_H
#define WH_DLL_MAIN_H

#include "whplatform.h"

// Records the library's own file name at process attach; always TRUE.
BOOL DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

#endif
