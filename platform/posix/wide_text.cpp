// UTF-8 <-> wchar_t (UTF-32 on Linux) for the wide forms of the layer's
// calls. File names are bytes: one that is not UTF-8 is carried as a lone
// surrogate U+DC80..U+DCFF and written back as the same byte.
#include "internal.h"

namespace whplatform {

// Emits 1 to 4 bytes by range, so U+00E9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string WideToUtf8(const wchar_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text; ++text) {
        const uint32_t c = static_cast<uint32_t>(*text);
        // U+DCE9 is written back as the single byte 0xE9.
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out += static_cast<char>(c - 0xDC00);
        } else if (c < 0x110000) {
            AppendUtf8(out, c);
        } else {
            out += '?';
        }
    }
    return out;
}

std::wstring Utf8ToWide(const char* text) {
    std::wstring out;
    if (text == nullptr) return out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // A bad sequence consumes only its lead byte, so decoding resumes at the very next byte.
    while (*p) {
        const unsigned b = *p;
        int extra = 0;
        uint32_t c = 0, min = 0;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++p;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            extra = -1;
        }
        int i = 1;
        // The terminating NUL is not a continuation byte, so a truncated sequence stops here and
        // is never read past.
        for (; extra > 0 && i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) break;
            c = (c << 6) | (p[i] & 0x3F);
        }
        // Overlong forms are rejected by the minimum, so C0 80 decodes as U+DCC0 then U+DC80;
        // surrogates and values beyond U+10FFFF are refused too.
        const bool ok = extra > 0 && i == extra + 1 && c >= min && c < 0x110000 && !(c >= 0xD800 && c <= 0xDFFF);
        if (ok) {
            out += static_cast<wchar_t>(c);
            p += extra + 1;
        } else {
            out += static_cast<wchar_t>(0xDC00 + b);
            ++p;
        }
    }
    return out;
}

}  // namespace whplatform
