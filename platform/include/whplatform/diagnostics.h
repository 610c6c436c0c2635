// What tests and diagnostics look at: the debugger output and the lock
// file of a named mutex.
#ifndef WH_PLATFORM_DIAGNOSTICS_H
#define WH_PLATFORM_DIAGNOSTICS_H

#include "whplatform.h"

// The debugger output as a test sees it: every text passed to
// OutputDebugStringA/W (as UTF-8) also goes to the listener. On Windows the
// real OutputDebugStringA runs first (a debugger shows the text), then the
// listener; the wide form is the real one only.
typedef void (*WhDebugListener)(const char* text, void* context);
void WhSetDebugOutputListener(WhDebugListener listener, void* context);
// The lock file a mutex name maps to (for tests and diagnostics); false
// when the user has no runtime folder of its own or the path does not fit.
// Always false on Windows, where the mutex is the kernel's and has no file.
bool WhMutexLockFilePath(LPCSTR lpName, char* out, size_t outSize);

#endif
