/* A console program that imports by name from system DLLs and from the
   sample DLL, and by ordinal from the sample DLL. */
#include <windows.h>
#include <stdio.h>

int SampleAdd(int a, int b);
int SampleSecret(void);

int main(void) {
    DWORD start = GetTickCount();
    Sleep(0);
    printf("%d %d %lu\n", SampleAdd(2, 3), SampleSecret(), (unsigned long)(GetTickCount() - start));
    if (GetEnvironmentVariableA("WH_NEVER_SET", NULL, 0) != 0) MessageBoxA(NULL, "x", "y", MB_OK);
    return 0;
}
