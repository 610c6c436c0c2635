/* A small DLL: one export by name, one by ordinal only (see the .def). */
#include <windows.h>

__declspec(dllexport) int SampleAdd(int a, int b) { return a + b; }

int SampleSecret(void) { return (int)GetCurrentProcessId(); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
