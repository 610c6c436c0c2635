#include <setjmp.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <mutex>

#include "internal.h"

namespace {

struct GuardFrame {
    sigjmp_buf jump;
    GuardFrame* outer;
};

// Innermost active guard of this thread; NULL when none.
thread_local GuardFrame* t_frame = nullptr;

struct sigaction g_previousSegv;
struct sigaction g_previousBus;
std::once_flag g_installed;

void ChainToPrevious(int sig, siginfo_t* info, void* ucontext) {
    const struct sigaction& prev = sig == SIGBUS ? g_previousBus : g_previousSegv;
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction != nullptr) {
            prev.sa_sigaction(sig, info, ucontext);
            return;
        }
    } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler != nullptr) {
        prev.sa_handler(sig);
        return;
    }
    // Default action: put it back and let the signal arrive again. A fault
    // repeats on return; a sent signal is pending until the handler ends.
    signal(sig, SIG_DFL);
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

void OnFault(int sig, siginfo_t* info, void* ucontext) {
    GuardFrame* frame = t_frame;
    if (frame == nullptr) {
        const int savedErrno = errno;
        ChainToPrevious(sig, info, ucontext);
        errno = savedErrno;
        return;
    }
    siglongjmp(frame->jump, sig);
}

void Install() {
    struct sigaction sa {};
    sa.sa_sigaction = &OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, &g_previousSegv);
    sigaction(SIGBUS, &sa, &g_previousBus);
}

}  // namespace

BOOL WhTryExcept(WhGuardedBody body, void* context, DWORD* exceptionCode) {
    std::call_once(g_installed, &Install);
    GuardFrame frame;
    // Touching the thread-local here, outside any signal, makes its storage
    // exist before the handler reads it.
    frame.outer = t_frame;
    // The signal mask is not saved: that would cost a system call on every
    // guarded read. Only the fault path needs it, to unblock its signal.
    const int sig = sigsetjmp(frame.jump, 0);
    if (sig == 0) {
        t_frame = &frame;
        body(context);
        t_frame = frame.outer;
        if (exceptionCode) *exceptionCode = 0;
        return TRUE;
    }
    t_frame = frame.outer;
    // The handler ran with its signal blocked and left by the jump.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, sig);
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    if (exceptionCode) *exceptionCode = sig == SIGBUS ? EXCEPTION_IN_PAGE_ERROR : EXCEPTION_ACCESS_VIOLATION;
    return FALSE;
}
