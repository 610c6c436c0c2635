// The layer's structured-exception guard, for the parser's reads of a
// mapped file.
#ifndef WH_PLATFORM_EXCEPTION_GUARD_H
#define WH_PLATFORM_EXCEPTION_GUARD_H

#include "whplatform.h"

// The __try/__except(EXCEPTION_EXECUTE_HANDLER) block: runs body(context)
// and returns TRUE when it returns. When body faults, SIGSEGV as
// EXCEPTION_ACCESS_VIOLATION and SIGBUS as EXCEPTION_IN_PAGE_ERROR, control
// comes back here (the rest of body is skipped, so body must hold nothing
// that needs a destructor) and the result is FALSE with the code in
// *exceptionCode. The guard is per thread and nests. Faults outside a guard
// go to the handler installed before the layer's, or the default action.
typedef void (*WhGuardedBody)(void* context);
BOOL WhTryExcept(WhGuardedBody body, void* context, DWORD* exceptionCode);

#endif
