// The guard over reads of mapped files, on Windows. mingw has no working
// __try, so a vectored handler takes access violations raised inside a
// guard, records the code and resumes the thread at a landing function
// that jumps back into WhTryExcept. The jump buffer is the compiler's
// non-unwinding one: the unwinding setjmp of mingw would walk SEH frames
// from a context that never returns, and crashes.
#include <mutex>

#include "whplatform/exception_guard.h"

namespace {

struct GuardFrame {
    void* jump[5];  // __builtin_setjmp's buffer
    GuardFrame* outer;
    DWORD code;
};

// Innermost active guard of this thread; NULL when none.
thread_local GuardFrame* t_frame = nullptr;

std::once_flag g_installed;

[[noreturn]] void Landing() { __builtin_longjmp(t_frame->jump, 1); }

LONG CALLBACK OnException(PEXCEPTION_POINTERS info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    // Only faults of memory; C++ exceptions, debug output and stack growth
    // are exceptions too and go on to their own handlers.
    if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_IN_PAGE_ERROR) return EXCEPTION_CONTINUE_SEARCH;
    const DWORD savedError = GetLastError();
    GuardFrame* frame = t_frame;
    SetLastError(savedError);
    if (frame == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    frame->code = code;
    CONTEXT* ctx = info->ContextRecord;
    // Enter Landing as if called, on the faulting stack below what it used.
#if defined(_M_X64) || defined(__x86_64__)
    ctx->Rsp = ((ctx->Rsp - 256) & ~static_cast<DWORD64>(15)) - 8;
    ctx->Rip = reinterpret_cast<DWORD64>(&Landing);
#else
    ctx->Esp = ((ctx->Esp - 256) & ~static_cast<DWORD>(15)) - 4;
    ctx->Eip = reinterpret_cast<DWORD>(&Landing);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

void Install() { AddVectoredExceptionHandler(1, &OnException); }

}  // namespace

BOOL WhTryExcept(WhGuardedBody body, void* context, DWORD* exceptionCode) {
    // The first guard installs the handler; the caller's last error stays.
    const DWORD callerError = GetLastError();
    std::call_once(g_installed, &Install);
    SetLastError(callerError);
    // Read again after the jump, so kept in memory.
    DWORD* volatile codeOut = exceptionCode;
    GuardFrame frame;
    // Touching the thread-local here makes its storage exist before the
    // handler reads it.
    frame.outer = t_frame;
    frame.code = 0;
    if (__builtin_setjmp(frame.jump) == 0) {
        t_frame = &frame;
        body(context);
        t_frame = frame.outer;
        if (codeOut) *codeOut = 0;
        return TRUE;
    }
    t_frame = frame.outer;
    if (codeOut) *codeOut = frame.code;
    return FALSE;
}
