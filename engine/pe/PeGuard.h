// The parser's structured-exception guard: runs a read of the mapped view
// and turns a fault into one ERROR line under the operation's name.
#ifndef WH_PE_GUARD_H
#define WH_PE_GUARD_H

#include "whplatform/exception_guard.h"

// Writes the guard's line for an exception code.
void PeLogException(const char* funcName, DWORD code, const char* path);

// Runs body() under the guard; false after an exception, which is logged.
// The body must hold no object with a destructor: a fault skips its rest.
template <class Body>
bool PeGuarded(const char* funcName, const char* path, Body& body) {
    DWORD code = 0;
    if (WhTryExcept([](void* b) { (*static_cast<Body*>(b))(); }, &body, &code)) return true;
    PeLogException(funcName, code, path);
    return false;
}

#endif
