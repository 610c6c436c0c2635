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

// The file status with the 32-bit size (_stat is _stat32 or _stat64i32
// here): a file too large for the size fails with EOVERFLOW, where the run
// time's own gives the low 32 bits of the size, which can pass for a small
// file's size.
int WhStat32(const char* path, struct _stat32* buffer);
int WhStat64i32(const char* path, struct _stat64i32* buffer);
#define _stat32(path, buffer) WhStat32(path, buffer)
#define _stat64i32(path, buffer) WhStat64i32(path, buffer)

// The library's debugger output: the real OutputDebugStringA, and the same
// text to the layer's listener (WhSetDebugOutputListener), so that a test
// reads what a debugger would show. The wide form is the real one alone.
void WhOutputDebugStringA(LPCSTR text);
#define OutputDebugStringA WhOutputDebugStringA

#endif
