// whtray.exe: the tray program for tests on Windows. It owns a real
// top-level window of the class the launcher looks for, records every
// message the window gets and answers the application's messages as told.
//
//   whtray [--answer N] [--count N] [--record FILE] [--hold MUTEX --release-on FILE]
//
// --answer: the answer to every message from WM_APP up (default 0, handled);
//           other messages take the default handling.
// --count: end after this many such messages (default 0: run until closed).
// --record: append one line per message to FILE (default: standard output).
// --hold: own the named mutex from the start until the file named by
//         --release-on appears (checked every 10 ms), to make others wait.
// "ready" is printed on standard output once the window exists.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

const wchar_t kTrayClass[] = L"VUDOD_OVAVIVUDU_100";
const UINT kTrayNotify = WM_APP + 0xFF;

long long g_answer = 0;
long g_count = 0;
long g_handled = 0;
FILE* g_record = nullptr;
HANDLE g_held = nullptr;
const wchar_t* g_releaseOn = nullptr;
const UINT_PTR kReleaseTimer = 1;

LRESULT CALLBACK TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_record != nullptr) {
        fprintf(g_record, "message 0x%X wParam %llu lParam 0x%llX\n", message, static_cast<unsigned long long>(wParam),
                static_cast<unsigned long long>(lParam));
        if (message == kTrayNotify && lParam == WM_LBUTTONDBLCLK) fprintf(g_record, "icon double-clicked\n");
        fflush(g_record);
    }
    if (message == WM_TIMER && wParam == kReleaseTimer && g_held != nullptr &&
        GetFileAttributesW(g_releaseOn) != INVALID_FILE_ATTRIBUTES) {
        KillTimer(window, kReleaseTimer);
        ReleaseMutex(g_held);
        if (g_record != nullptr) {
            fprintf(g_record, "mutex released\n");
            fflush(g_record);
        }
        return 0;
    }
    if (message >= WM_APP) {
        if (g_count != 0 && ++g_handled >= g_count) PostQuitMessage(0);
        return static_cast<LRESULT>(g_answer);
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
}

bool ParseNumber(const wchar_t* text, long long* value) {
    wchar_t* end = nullptr;
    *value = wcstoll(text, &end, 0);
    return end != text && *end == L'\0';
}

int Usage() {
    fprintf(stderr, "usage: whtray [--answer N] [--count N] [--record FILE] [--hold MUTEX --release-on FILE]\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* recordPath = nullptr;
    const wchar_t* holdName = nullptr;
    for (int i = 1; i < argc; ++i) {
        long long v = 0;
        if (i + 1 >= argc) return Usage();
        if (wcscmp(argv[i], L"--answer") == 0 && ParseNumber(argv[i + 1], &v))
            g_answer = v;
        else if (wcscmp(argv[i], L"--count") == 0 && ParseNumber(argv[i + 1], &v))
            g_count = static_cast<long>(v);
        else if (wcscmp(argv[i], L"--record") == 0)
            recordPath = argv[i + 1];
        else if (wcscmp(argv[i], L"--hold") == 0)
            holdName = argv[i + 1];
        else if (wcscmp(argv[i], L"--release-on") == 0)
            g_releaseOn = argv[i + 1];
        else
            return Usage();
        ++i;
    }
    if ((holdName == nullptr) != (g_releaseOn == nullptr)) return Usage();
    g_record = stdout;
    if (recordPath != nullptr && (g_record = _wfopen(recordPath, L"a")) == nullptr) {
        fprintf(stderr, "whtray: cannot open the record file\n");
        return 1;
    }
    if (FindWindowW(kTrayClass, nullptr) != nullptr) {
        fprintf(stderr, "whtray: another tray owns the window class\n");
        return 1;
    }

    WNDCLASSW wc{};
    wc.lpfnWndProc = TrayProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kTrayClass;
    if (RegisterClassW(&wc) == 0) {
        fprintf(stderr, "whtray: RegisterClassW failed: %lu\n", GetLastError());
        return 1;
    }
    // Top-level and never shown, as a tray program's message window is.
    HWND window = CreateWindowExW(0, kTrayClass, L"whtray", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    if (window == nullptr) {
        fprintf(stderr, "whtray: CreateWindowExW failed: %lu\n", GetLastError());
        return 1;
    }
    if (holdName != nullptr) {
        g_held = CreateMutexW(nullptr, TRUE, holdName);
        if (g_held == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
            fprintf(stderr, "whtray: cannot own the mutex: %lu\n", GetLastError());
            return 1;
        }
        SetTimer(window, kReleaseTimer, 10, nullptr);
    }
    printf("ready\n");
    fflush(stdout);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DestroyWindow(window);
    if (g_record != stdout) fclose(g_record);
    return 0;
}
