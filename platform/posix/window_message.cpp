// Windows of a class as Unix-domain sockets in the user's runtime folder.
// FindWindowW finds a class whose owner listens; SendMessageW opens one
// connection per message, writes it and waits for the answer.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>

#include "internal.h"

namespace {

// A window handle is the address of a class's socket path, interned so
// that it stays valid for the life of the process, as an HWND needs no
// closing.
std::mutex g_windowsGuard;
std::set<std::string>& Windows() {
    static std::set<std::string> windows;
    return windows;
}

int Connect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int code = errno;
        close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

}  // namespace

bool WhWindowSocketPath(LPCWSTR lpClassName, char* out, size_t outSize) {
    if (lpClassName == nullptr || lpClassName[0] == L'\0' || out == nullptr) {
        errno = EINVAL;
        return false;
    }
    std::string folder;
    if (!whplatform::UserRuntimeFolder(&folder)) return false;
    std::string name = whplatform::WideToUtf8(lpClassName);
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string path = folder + "/" + name;
    if (path.size() + 1 > outSize || path.size() + 1 > sizeof(sockaddr_un{}.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
    if (lpWindowName != nullptr) {
        SetLastError(EINVAL);
        return nullptr;
    }
    char path[sizeof(sockaddr_un{}.sun_path)];
    if (!WhWindowSocketPath(lpClassName, path, sizeof path)) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    // A socket file left behind by an owner that ended refuses the
    // connection: no window.
    const int fd = Connect(path);
    if (fd < 0) {
        whplatform::SetLastErrorFromErrno();
        return nullptr;
    }
    close(fd);
    std::lock_guard<std::mutex> g(g_windowsGuard);
    const std::string& slot = *Windows().insert(path).first;
    return const_cast<std::string*>(&slot);
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    std::string path;
    {
        std::lock_guard<std::mutex> g(g_windowsGuard);
        for (const std::string& w : Windows())
            if (&w == hWnd) path = w;
    }
    if (path.empty()) {
        SetLastError(EINVAL);
        return 0;
    }
    const int fd = Connect(path);
    if (fd < 0) {
        whplatform::SetLastErrorFromErrno();
        return 0;
    }
    WhWindowMessage m{};
    m.message = Msg;
    m.wParam = wParam;
    m.lParam = lParam;
    int64_t answer = 0;
    bool ok = send(fd, &m, sizeof m, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof m);
    size_t got = 0;
    while (ok && got < sizeof answer) {
        const ssize_t n = recv(fd, reinterpret_cast<char*>(&answer) + got, sizeof answer - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            got += static_cast<size_t>(n);
    }
    const int code = errno;
    close(fd);
    if (!ok) {
        // The owner went away without answering.
        SetLastError(code != 0 ? static_cast<DWORD>(code) : static_cast<DWORD>(ECONNRESET));
        return 0;
    }
    return static_cast<LRESULT>(answer);
}

UINT RegisterWindowMessageW(LPCWSTR lpString) {
    if (lpString == nullptr || lpString[0] == L'\0') {
        SetLastError(EINVAL);
        return 0;
    }
    // FNV-1a of the UTF-8 name: the same name gives the same identifier in
    // every process.
    uint32_t h = 2166136261u;
    for (unsigned char c : whplatform::WideToUtf8(lpString)) {
        h ^= c;
        h *= 16777619u;
    }
    return 0xC000u + (h & 0x3FFFu);
}
