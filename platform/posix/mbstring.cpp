#include <cwchar>

#include "internal.h"

unsigned char* _mbsrchr(const unsigned char* str, unsigned int c) {
    if (str == nullptr) return nullptr;
    const unsigned char* last = nullptr;
    const char* p = reinterpret_cast<const char*>(str);
    std::mbstate_t state{};
    size_t left = strlen(p);
    while (left > 0) {
        size_t n = std::mbrlen(p, left, &state);
        if (n == 0) break;
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // An invalid byte counts as one character of its own.
            state = std::mbstate_t{};
            n = 1;
        }
        if (n == 1 && static_cast<unsigned char>(*p) == c) last = reinterpret_cast<const unsigned char*>(p);
        p += n;
        left -= n;
    }
    if (c == 0) return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(p));
    return const_cast<unsigned char*>(last);
}
