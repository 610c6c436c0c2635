/*
 * Checks that WideCharToMultiByte with CP_ACP turns UTF-16 into UTF-8, including a surrogate pair
 * and a lone surrogate. Without a buffer it reports the size needed, and with a buffer too small
 * it fails with ERROR_INSUFFICIENT_BUFFER.
 */
#include <gtest/gtest.h>

#include <string>

#include "whplatform.h"

TEST(WideCharToMultiByte, ConvertsUtf16ToUtf8AndReportsTheSize) {
    struct Case {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"plain.exe", "plain.exe"},
        {u"\uC11C\uBA85 \u00E9.exe", "\xEC\x84\x9C\xEB\xAA\x85 \xC3\xA9.exe"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},             // a surrogate pair
        {std::u16string(1, u'\xD800'), "\xEF\xBF\xBD"},  // a lone high surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        // An explicit length excludes any terminator, so the size returned is just the count of
        // UTF-8 bytes.
        int n = static_cast<int>(c.text.size());
        EXPECT_EQ(static_cast<int>(c.utf8.size()),
                  WideCharToMultiByte(CP_ACP, 0, c.text.data(), n, nullptr, 0, nullptr, nullptr));
        char out[64] = {};
        ASSERT_EQ(static_cast<int>(c.utf8.size()),
                  WideCharToMultiByte(CP_ACP, 0, c.text.data(), n, out, sizeof(out), nullptr, nullptr));
        EXPECT_EQ(c.utf8, std::string(out));
    }
}

TEST(WideCharToMultiByte, TooSmallBufferFailsWithInsufficientBuffer) {
    const char16_t text[] = u"\u00E9\u00E9\u00E9";
    char out[5] = {};
    // Each of the three U+00E9 units takes two UTF-8 bytes, six in all. That does not fit in five,
    // so the call returns 0.
    EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, text, 3, out, sizeof(out), nullptr, nullptr));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    // -1 counts the terminator.
    EXPECT_EQ(7, WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr));
}
