// The layer's own calls (whplatform/extensions.h) over the Windows API.
#include <mutex>

#include "whplatform.h"

namespace {

std::mutex g_listenerGuard;
WhDebugListener g_listener = nullptr;
void* g_listenerContext = nullptr;

}  // namespace

void WhSetDebugOutputListener(WhDebugListener listener, void* context) {
    std::lock_guard<std::mutex> g(g_listenerGuard);
    g_listener = listener;
    g_listenerContext = context;
}

#undef OutputDebugStringA
void WhOutputDebugStringA(LPCSTR text) {
    if (text == nullptr) return;
    // The debugger's call keeps the last error as it was; so does this.
    const DWORD savedError = GetLastError();
    OutputDebugStringA(text);
    WhDebugListener listener;
    void* context;
    {
        std::lock_guard<std::mutex> g(g_listenerGuard);
        listener = g_listener;
        context = g_listenerContext;
    }
    if (listener) listener(text, context);
    SetLastError(savedError);
}

// A named mutex is the kernel's own object: there is no lock file.
bool WhMutexLockFilePath(LPCSTR, char* out, size_t outSize) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

int WhRenameNoReplace(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Without MOVEFILE_REPLACE_EXISTING an existing destination fails.
    if (MoveFileExA(oldName, newName, 0)) return 0;
    errno = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return -1;
}

// Windows has real windows: the tray's socket exists on POSIX only.
bool WhWindowSocketPath(LPCWSTR, char* out, size_t outSize) {
    if (out != nullptr && outSize > 0) out[0] = '\0';
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}
