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

namespace {

// Length in bytes of the character at p (1 for an invalid byte).
size_t CharBytes(const char* p, size_t left, std::mbstate_t& state) {
    size_t n = std::mbrlen(p, left, &state);
    if (n == 0) return 0;
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
        state = std::mbstate_t{};
        n = 1;
    }
    return n;
}

}  // namespace

size_t _mbslen(const unsigned char* str) {
    if (str == nullptr) return 0;
    const char* p = reinterpret_cast<const char*>(str);
    std::mbstate_t state{};
    size_t left = strlen(p), count = 0;
    while (left > 0) {
        const size_t n = CharBytes(p, left, state);
        if (n == 0) break;
        p += n;
        left -= n;
        ++count;
    }
    return count;
}

unsigned char* _mbsnbcpy(unsigned char* dest, const unsigned char* src, size_t count) {
    if (dest == nullptr || src == nullptr) return dest;
    const char* s = reinterpret_cast<const char*>(src);
    std::mbstate_t state{};
    size_t left = strlen(s), copied = 0;
    while (copied < count && left > 0) {
        const size_t n = CharBytes(s + copied, left, state);
        if (n == 0 || copied + n > count) break;
        copied += n;
        left -= n;
    }
    memmove(dest, src, copied);
    if (copied < count) memset(dest + copied, 0, count - copied);
    return dest;
}
