/*
 * Debug strings go to a listener registered under a mutex and, when WH_DEBUG_OUTPUT is exactly
 * "1", to standard error; wide strings are converted to UTF-8 first.
 */
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "internal.h"

namespace {

std::mutex g_listenerGuard;
WhDebugListener g_listener = nullptr;
void* g_listenerContext = nullptr;

bool StderrWanted() {
    const char* v = getenv("WH_DEBUG_OUTPUT");
    return v != nullptr && strcmp(v, "1") == 0;
}

}  // namespace

void WhSetDebugOutputListener(WhDebugListener listener, void* context) {
    std::lock_guard<std::mutex> g(g_listenerGuard);
    g_listener = listener;
    g_listenerContext = context;
}

void OutputDebugStringA(LPCSTR text) {
    if (text == nullptr) return;
    WhDebugListener listener;
    void* context;
    {
        std::lock_guard<std::mutex> g(g_listenerGuard);
        // The listener is copied under the lock and called outside it, so a listener may itself
        // set a listener or emit output without deadlocking.
        listener = g_listener;
        context = g_listenerContext;
    }
    if (listener) listener(text, context);
    // The environment is read on every message, not just once.
    if (StderrWanted()) {
        // One write per message, so lines of several threads do not mix.
        ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
        (void)ignored;
    }
}

void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr) return;
    OutputDebugStringA(whplatform::WideToUtf8(text).c_str());
}
