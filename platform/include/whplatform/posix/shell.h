// Shell folders, windows and the program entry.
// POSIX substitutes; included through whplatform.h only.
#ifndef WH_PLATFORM_POSIX_SHELL_H
#define WH_PLATFORM_POSIX_SHELL_H

// ------------------------------------------------------- shell folders
#define CSIDL_APPDATA 0x001a
// CSIDL_APPDATA only: $XDG_CONFIG_HOME, else $HOME/.config. With no such
// folder the buffer is left as it is and the result is FALSE.
BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate);

// ------------------------------------------------------------- windows
// A window of a class is a Unix-domain stream socket named after the class
// in the user's runtime folder ($XDG_RUNTIME_DIR, else /tmp/wh-runtime-<uid>,
// mode 0700). One connection carries one message and its answer.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_APP 0x8000u
// The window whose owner is listening on the class's socket, else NULL.
// Only class look-ups: a window name must be NULL.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
// Sends one message and blocks for the window's answer. 0 with the last
// error set when the window cannot be reached; otherwise the last error
// is left as it was, as on Windows.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// A stable identifier in 0xC000..0xFFFF for each name; 0 for a null or
// empty name.
UINT RegisterWindowMessageW(LPCWSTR lpString);

// ------------------------------------------------------ program entry
// A program's wWinMain, which the layer's main (winmain_entry.cpp, linked
// into such programs only) calls after the static initialisers; its result
// is the exit code. The command line is empty.
#define WINAPI
int wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);

#endif
