/* A GUI-subsystem program with imports from user32 and gdi32. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int show) {
    (void)instance;
    (void)previous;
    (void)cmdLine;
    (void)show;
    HDC dc = GetDC(NULL);
    int bits = GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(NULL, dc);
    if (bits < 0) MessageBoxA(NULL, "no display", "sample", MB_OK);
    return 0;
}
