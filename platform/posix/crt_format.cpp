#include <cerrno>

#include "internal.h"

int vsprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, va_list args) {
    if (buffer == nullptr || sizeOfBuffer == 0) return -1;
    if (format == nullptr) {
        buffer[0] = '\0';
        return -1;
    }
    const int n = vsnprintf(buffer, sizeOfBuffer, format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // Cut, never overrun: vsnprintf already stopped at sizeOfBuffer - 1.
    return static_cast<size_t>(n) < sizeOfBuffer ? n : static_cast<int>(sizeOfBuffer - 1);
}

int sprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsprintf_s(buffer, sizeOfBuffer, format, args);
    va_end(args);
    return n;
}

errno_t strcpy_s(char* dest, size_t sizeOfBuffer, const char* src) {
    if (dest == nullptr || sizeOfBuffer == 0) return EINVAL;
    if (src == nullptr) {
        dest[0] = '\0';
        return EINVAL;
    }
    const size_t len = strnlen(src, sizeOfBuffer);
    if (len >= sizeOfBuffer) {
        dest[0] = '\0';
        return ERANGE;
    }
    memcpy(dest, src, len + 1);
    return 0;
}
