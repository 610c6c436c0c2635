// whtray: a small tray program for tests and demonstration. It owns the
// window of the class the launcher looks for, answers each message, and
// reports what it received on standard output.
//
//   whtray [--answer N] [--count N]
//
// --answer: the window's answer to every message (default 0, handled).
// --count: end after this many messages (default 0: run until a signal).
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "whplatform.h"
#include "whplatform/window_message.h"

namespace {

const wchar_t kTrayClass[] = L"VUDOD_OVAVIVUDU_100";
const uint32_t kTrayNotify = WM_APP + 0xFF;

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool ReadAll(int fd, void* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

int Usage() {
    fprintf(stderr, "usage: whtray [--answer N] [--count N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long long answer = 0;
    long count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--answer" || a == "--count") && i + 1 < argc) {
            char* end = nullptr;
            const long long v = strtoll(argv[++i], &end, 0);
            if (end == argv[i] || *end != '\0') return Usage();
            if (a == "--answer")
                answer = v;
            else
                count = static_cast<long>(v);
        } else {
            return Usage();
        }
    }

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (!WhWindowSocketPath(kTrayClass, addr.sun_path, sizeof addr.sun_path)) {
        fprintf(stderr, "whtray: no runtime folder for the window: %s\n", strerror(errno));
        return 1;
    }
    // One owner per class: a socket that still answers belongs to a running
    // tray; one that refuses was left behind and is replaced.
    if (FindWindowW(kTrayClass, nullptr) != nullptr) {
        fprintf(stderr, "whtray: another tray owns %s\n", addr.sun_path);
        return 1;
    }
    unlink(addr.sun_path);
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(server, 16) != 0) {
        fprintf(stderr, "whtray: cannot own %s: %s\n", addr.sun_path, strerror(errno));
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    printf("ready %s\n", addr.sun_path);
    fflush(stdout);

    long handled = 0;
    while (!g_stop && (count == 0 || handled < count)) {
        const int client = accept(server, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR) continue;
            break;
        }
        WhWindowMessage m{};
        // A bare connect (the launcher's look-up) carries no message.
        if (ReadAll(client, &m, sizeof m)) {
            const int64_t reply = answer;
            ssize_t ignored = write(client, &reply, sizeof reply);
            (void)ignored;
            printf("message 0x%X wParam %llu lParam 0x%llX\n", m.message, static_cast<unsigned long long>(m.wParam),
                   static_cast<unsigned long long>(m.lParam));
            if (m.message == kTrayNotify && m.lParam == WM_LBUTTONDBLCLK) printf("icon double-clicked\n");
            fflush(stdout);
            ++handled;
        }
        close(client);
    }
    close(server);
    unlink(addr.sun_path);
    return 0;
}
