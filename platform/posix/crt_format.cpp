/*
 * Implements the bounds-checked Windows runtime formatting and copying calls over the C library.
 * The narrow printf variants pass through vsnprintf and report the length that was kept, rather
 * than failing, when the text is too long. strcpy_s copies only when the source and its terminator
 * fit. The wide variants first rewrite the format so that the Windows meaning of %s and %c maps
 * onto standard wide specifiers, then call vswprintf. Each variadic entry point only packs its
 * arguments and defers to its va_list twin.
 */
#include <cerrno>
#include <string>

#include "internal.h"

int vsprintf_s(char* buffer, size_t sizeOfBuffer, const char* format, va_list args) {
    // With no buffer or no room, nothing can be written, not even a terminator.
    if (buffer == nullptr || sizeOfBuffer == 0) return -1;
    if (format == nullptr) {
        buffer[0] = '\0';
        return -1;
    }
    // vsnprintf returns the length the whole text would need; for example, "hello" into 4 bytes
    // gives n = 5 while the buffer holds "hel", and 3 is returned below.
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
    // strnlen reads at most sizeOfBuffer characters of src; a result equal to sizeOfBuffer leaves
    // no room for the terminator, so "abcd" into 4 bytes gives ERANGE and an emptied dest.
    const size_t len = strnlen(src, sizeOfBuffer);
    if (len >= sizeOfBuffer) {
        dest[0] = '\0';
        return ERANGE;
    }
    memcpy(dest, src, len + 1);
    return 0;
}

namespace {

// Rewrites a format from the Windows wide-printf meaning (%s and %c wide,
// %hs, %hc, %S and %C narrow) to the C standard's (%ls and %lc wide).
// Returns false when out is too small.
bool TranslateWideFormat(const wchar_t* format, wchar_t* out, size_t outSize) {
    size_t n = 0;
    auto put = [&](wchar_t c) {
        // One slot is always kept back for the terminator written at the end, so out[n] stays in
        // range.
        if (n + 1 >= outSize) return false;
        out[n++] = c;
        return true;
    };
    for (const wchar_t* p = format; *p;) {
        if (*p != L'%') {
            if (!put(*p++)) return false;
            continue;
        }
        if (!put(*p++)) return false;
        if (*p == L'%') {
            if (!put(*p++)) return false;
            continue;
        }
        // Flags, width and precision are copied unchanged.
        while (*p && wcschr(L"-+ #0123456789.*", *p))
            if (!put(*p++)) return false;
        bool narrow = false, wide = false;
        const wchar_t* lengthStart = p;
        // Length modifiers are only scanned here, not yet copied; h marks narrow, and l or w marks
        // wide.
        while (*p && wcschr(L"hlLqjztIw", *p)) {
            if (*p == L'h') narrow = true;
            if (*p == L'l' || *p == L'w') wide = true;
            ++p;
        }
        const wchar_t conv = *p;
        if (conv == L's' || conv == L'c' || conv == L'S' || conv == L'C') {
            // For example, %s becomes %ls, %hs and %S become %s, %lS becomes %ls, and %wc becomes
            // %lc.
            const bool isNarrow = narrow || (!wide && (conv == L'S' || conv == L'C'));
            if (!isNarrow && !put(L'l')) return false;
            if (!put(conv == L'S' || conv == L'C' ? static_cast<wchar_t>(conv + (L's' - L'S')) : conv)) return false;
            ++p;
            continue;
        }
        // For any other conversion the modifiers go out as written, so %I64d or %lld pass through
        // unchanged.
        for (const wchar_t* q = lengthStart; q < p; ++q)
            if (!put(*q)) return false;
        // A format ending after a '%' or its modifiers stops here, with what was read already
        // copied.
        if (conv == L'\0') break;
        if (!put(*p++)) return false;
    }
    out[n] = L'\0';
    return true;
}

}  // namespace

int vswprintf_s(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, va_list args) {
    if (buffer == nullptr || sizeOfBuffer == 0) return -1;
    if (format == nullptr) {
        buffer[0] = L'\0';
        return -1;
    }
    // Formats are short; a long one takes the heap.
    wchar_t local[256];
    std::wstring big;
    const wchar_t* translated = local;
    // Each format character becomes at most two (the two characters of %s become the three of
    // %ls), so twice the length plus a terminator holds the rewrite.
    if (!TranslateWideFormat(format, local, sizeof local / sizeof local[0])) {
        big.resize(wcslen(format) * 2 + 1);
        TranslateWideFormat(format, &big[0], big.size());
        translated = big.c_str();
    }
    const int n = vswprintf(buffer, sizeOfBuffer, translated, args);
    if (n >= 0) return n;
    // Overflow: the C library wrote what fits but may have left no
    // terminator. Cut there.
    buffer[sizeOfBuffer - 1] = L'\0';
    return static_cast<int>(wcslen(buffer));
}

int swprintf_s(wchar_t* buffer, size_t sizeOfBuffer, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vswprintf_s(buffer, sizeOfBuffer, format, args);
    va_end(args);
    return n;
}
