// The C runtime's start-up for programs with a wWinMain: static
// initialisers first (the C++ run time has run them before main), then
// wWinMain once, its result the exit code.
#include "whplatform.h"

#define SW_SHOWDEFAULT 10

int main() {
    wchar_t commandLine[] = L"";
    return wWinMain(nullptr, nullptr, commandLine, SW_SHOWDEFAULT);
}
