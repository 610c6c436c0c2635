// Bounded formatting that cuts: the C runtime's sprintf_s, vsprintf_s,
// swprintf_s and vswprintf_s call the invalid-parameter handler on overflow
// (which ends the process), where the callers ask for the text cut at the
// bound. The runtime's _TRUNCATE forms cut instead.
#include "whplatform.h"

int WhVsprintfCut(char* buffer, size_t sizeOfBuffer, const char* format, va_list args) {
    if (buffer == nullptr || sizeOfBuffer == 0) return -1;
    if (format == nullptr) {
        buffer[0] = '\0';
        return -1;
    }
    const int n = _vsnprintf_s(buffer, sizeOfBuffer, _TRUNCATE, format, args);
    if (n >= 0) return n;
    buffer[sizeOfBuffer - 1] = '\0';
    return static_cast<int>(strlen(buffer));
}

int WhSprintfCut(char* buffer, size_t sizeOfBuffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = WhVsprintfCut(buffer, sizeOfBuffer, format, args);
    va_end(args);
    return n;
}

int WhVswprintfCut(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, va_list args) {
    if (buffer == nullptr || sizeOfBuffer == 0) return -1;
    if (format == nullptr) {
        buffer[0] = L'\0';
        return -1;
    }
    // The runtime's own form, so that %s takes a wide string.
    const int n = _vsnwprintf_s(buffer, sizeOfBuffer, _TRUNCATE, format, args);
    if (n >= 0) return n;
    buffer[sizeOfBuffer - 1] = L'\0';
    return static_cast<int>(wcslen(buffer));
}

int WhSwprintfCut(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = WhVswprintfCut(buffer, sizeOfBuffer, format, args);
    va_end(args);
    return n;
}
