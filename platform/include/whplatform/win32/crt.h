// The Windows C run-time calls whose Windows behaviour the engine cannot
// use as it is; included through whplatform.h only.
#ifndef WH_PLATFORM_WIN32_CRT_H
#define WH_PLATFORM_WIN32_CRT_H

// Wide formatting cut at the bound instead of failing: the run-time's own
// empties the buffer and ends the process through the invalid-parameter
// handler on overflow.
int WhVswprintfCut(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, va_list args);
int WhSwprintfCut(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, ...);
#define vswprintf_s WhVswprintfCut
#define swprintf_s WhSwprintfCut

#endif
