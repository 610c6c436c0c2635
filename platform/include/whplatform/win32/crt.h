// The Windows run-time and kernel calls whose Windows behaviour the engine
// cannot use as it is; included through whplatform.h only.
#ifndef WH_PLATFORM_WIN32_CRT_H
#define WH_PLATFORM_WIN32_CRT_H

// Formatting cut at the bound instead of failing: the run-time's own
// empties the buffer and ends the process through the invalid-parameter
// handler on overflow.
int WhVsprintfCut(char* buffer, size_t sizeOfBuffer, const char* format, va_list args);
int WhSprintfCut(char* buffer, size_t sizeOfBuffer, const char* format, ...);
int WhVswprintfCut(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, va_list args);
int WhSwprintfCut(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, ...);
#define vsprintf_s WhVsprintfCut
#define sprintf_s WhSprintfCut
#define vswprintf_s WhVswprintfCut
#define swprintf_s WhSwprintfCut

// The library's debugger output: the real OutputDebugStringA, and the same
// text to the layer's listener (WhSetDebugOutputListener), so that a test
// reads what a debugger would show. The wide form is the real one alone.
void WhOutputDebugStringA(LPCSTR text);
#define OutputDebugStringA WhOutputDebugStringA

#endif
