/*
 * Multibyte string routines in the manner of the Windows _mbs functions, walking strings by
 * characters of the current C locale through mbrlen. Each walk keeps a shift state and a count of
 * the bytes left before the terminator. An invalid or cut-off sequence counts as one single-byte
 * character and resets the state, so every step advances at least one byte. Searches match a byte
 * only where a single-byte character stands, never inside a multibyte one. _mbsstr, _mbschr and
 * _mbsicmp hand a single-byte locale over to the plain byte functions.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>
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
        // mbrlen gives 0 only for a null character, which strlen keeps out of this range.
        if (n == 0) break;
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // An invalid byte counts as one character of its own.
            state = std::mbstate_t{};
            n = 1;
        }
        // Each match overwrites last, so the final one wins.
        if (n == 1 && static_cast<unsigned char>(*p) == c) last = reinterpret_cast<const unsigned char*>(p);
        p += n;
        left -= n;
    }
    // For c == 0 the answer is the terminator, where p stands once the walk ends.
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
        // A character that would cross count is not split: with count 3 and a two-byte character
        // at offset 2, only 2 bytes are copied and byte 2 is zeroed.
        if (n == 0 || copied + n > count) break;
        copied += n;
        left -= n;
    }
    memmove(dest, src, copied);
    // The rest of the count bytes are zeroed; when copied reaches count, no terminator is written.
    if (copied < count) memset(dest + copied, 0, count - copied);
    return dest;
}

// In a single-byte locale every byte is a character: the plain byte
// functions give the same answers, without a mbrlen call per byte.
static bool SingleByteLocale() { return MB_CUR_MAX == 1; }

unsigned char* _mbsstr(const unsigned char* str, const unsigned char* sub) {
    if (str == nullptr || sub == nullptr) return nullptr;
    if (SingleByteLocale())
        return reinterpret_cast<unsigned char*>(
            const_cast<char*>(strstr(reinterpret_cast<const char*>(str), reinterpret_cast<const char*>(sub))));
    const char* p = reinterpret_cast<const char*>(str);
    const char* s = reinterpret_cast<const char*>(sub);
    const size_t subLen = strlen(s);
    std::mbstate_t state{};
    size_t left = strlen(p);
    for (;;) {
        // Matches are tried only at character starts; an empty sub matches at str itself.
        if (subLen <= left && memcmp(p, s, subLen) == 0)
            return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(p));
        if (left == 0) return nullptr;
        const size_t n = CharBytes(p, left, state);
        if (n == 0) return nullptr;
        p += n;
        left -= n;
    }
}

unsigned char* _mbschr(const unsigned char* str, unsigned int c) {
    if (str == nullptr) return nullptr;
    // c == 0 always goes to strchr, which returns the terminator.
    if ((SingleByteLocale() && c <= 0xFF) || c == 0)
        return reinterpret_cast<unsigned char*>(
            const_cast<char*>(strchr(reinterpret_cast<const char*>(str), static_cast<int>(c & 0xFF))));
    const char* p = reinterpret_cast<const char*>(str);
    std::mbstate_t state{};
    size_t left = strlen(p);
    while (left > 0) {
        const size_t n = CharBytes(p, left, state);
        if (n == 0) break;
        if (n == 1 && static_cast<unsigned char>(*p) == c)
            return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(p));
        p += n;
        left -= n;
    }
    return c == 0 ? const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(p)) : nullptr;
}

int _mbsicmp(const unsigned char* a, const unsigned char* b) {
    // A null string sorts before any string, and two nulls compare equal.
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    if (SingleByteLocale()) {
        for (;; ++a, ++b) {
            const int x = std::tolower(*a), y = std::tolower(*b);
            // The result is the difference of the folded bytes: 'a' against 'C' gives 'a' - 'c',
            // that is -2.
            if (x != y || x == 0) return x - y;
        }
    }
    const char* p = reinterpret_cast<const char*>(a);
    const char* q = reinterpret_cast<const char*>(b);
    std::mbstate_t sp{}, sq{};
    size_t lp = strlen(p), lq = strlen(q);
    while (lp > 0 && lq > 0) {
        const size_t np = CharBytes(p, lp, sp), nq = CharBytes(q, lq, sq);
        // Case is folded only when both sides are single-byte characters.
        if (np == 1 && nq == 1) {
            const int x = std::tolower(static_cast<unsigned char>(*p)),
                      y = std::tolower(static_cast<unsigned char>(*q));
            if (x != y) return x - y;
        } else {
            // Multibyte characters compare byte by byte, unfolded.
            const int d = memcmp(p, q, np < nq ? np : nq);
            if (d != 0) return d;
            // With equal leading bytes the shorter character sorts first: a single-byte character
            // against a two-byte one that starts with the same byte gives -1.
            if (np != nq) return np < nq ? -1 : 1;
        }
        p += np;
        q += nq;
        lp -= np;
        lq -= nq;
    }
    // The string that still has bytes left is the greater; both exhausted means equal.
    return lp == lq ? 0 : (lp == 0 ? -1 : 1);
}
