// The parser's structured-exception guard: runs a read of the mapped view
// and turns a fault into one ERROR line under the operation's name.
#ifndef WH_PE_GUARD_H
#define WH_PE_GUARD_H

#include "whplatform/exception_guard.h"

// Where a guard's line goes: the name of the operation that fails and the
// path of the file it reads.
struct PeGuardSite {
    const char* funcName;
    const char* path;
};

// Writes the guard's line for an exception code.
void PeLogException(const char* funcName, DWORD code, const char* path);

// body() under the guard: its result, or onFault after an exception, which
// is logged at the site. Nothing the body did before the fault is undone.
// The body must hold no object with a destructor: a fault skips its rest.
template <class R, class Body>
R PeGuarded(const PeGuardSite& site, R onFault, Body body) {
    struct Run {
        Body* body;
        R result;
    } run{&body, onFault};
    DWORD code = 0;
    if (WhTryExcept([](void* r) { static_cast<Run*>(r)->result = (*static_cast<Run*>(r)->body)(); }, &run, &code))
        return run.result;
    PeLogException(site.funcName, code, site.path);
    return onFault;
}

#endif
