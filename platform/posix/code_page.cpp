// UTF-16 to the ANSI code page, which is UTF-8 on this platform.
#include <cstring>
#include <string>

#include "internal.h"

namespace whplatform {

// Converts exactly count units, so a NUL inside the range is converted like any other unit. A
// valid pair combines: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string Utf16ToUtf8(const char16_t* text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            // A file-name byte that is not UTF-8, as the wide layer carries it.
            out += static_cast<char>(unit - 0xDC00);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Escaped bytes 0xDC80..0xDCFF are caught by the branch before this one and come out
            // as the raw byte, so only the other lone surrogates become U+FFFD.
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const char16_t* text) {
    // A null pointer converts to the empty string rather than failing.
    if (text == nullptr) return std::string();
    size_t n = 0;
    while (text[n] != 0) ++n;
    return Utf16ToUtf8(text, n);
}

}  // namespace whplatform

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const char16_t* lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
    if (CodePage != CP_ACP || dwFlags != 0 || lpWideCharStr == nullptr || cchWideChar == 0 || cbMultiByte < 0 ||
        lpDefaultChar != nullptr || (cbMultiByte > 0 && lpMultiByteStr == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // It is set before the conversion and never changed afterward, even when a lone surrogate
    // turns into U+FFFD.
    if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = FALSE;
    size_t count = 0;
    if (cchWideChar < 0) {
        while (lpWideCharStr[count] != 0) ++count;
        // With a negative length the result therefore includes the NUL, as on Windows.
        ++count;  // the terminator is converted too
    } else {
        count = static_cast<size_t>(cchWideChar);
    }
    std::string text = whplatform::Utf16ToUtf8(lpWideCharStr, count);
    // A size query returns the bytes needed and writes nothing.
    if (cbMultiByte == 0) return static_cast<int>(text.size());
    if (text.size() > static_cast<size_t>(cbMultiByte)) {
        // A buffer that is too small still receives the bytes that fit, even though the result is
        // 0.
        std::memcpy(lpMultiByteStr, text.data(), static_cast<size_t>(cbMultiByte));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpMultiByteStr, text.data(), text.size());
    return static_cast<int>(text.size());
}
