/*
 * Checks the Windows-style CRT functions that whplatform.h provides: bounded formatting and
 * copying, the _mbs string family, and setlocale. The _mbs cases run first in the default locale
 * and then in C.UTF-8, where a multibyte character must count as one unit so that a trail byte
 * never matches on its own. Each test that switches the locale sets it back, either to "C" or to
 * the name it saved.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "whplatform.h"

TEST(BoundedFormat, CutsAtTheBoundAndNeverOverruns) {
    char buf[16];
    memset(buf, '#', sizeof buf);
    // Bound 8 of a 16-byte buffer: 7 characters and the terminator.
    EXPECT_EQ(7, sprintf_s(buf, 8, "%s", "0123456789"));
    EXPECT_STREQ("0123456", buf);
    EXPECT_EQ('#', buf[8]);
    EXPECT_EQ(3, sprintf_s(buf, 8, "%d", 123));
    EXPECT_STREQ("123", buf);
    // Seven characters and the terminator exactly fill a bound of 8, so nothing is cut.
    EXPECT_EQ(7, sprintf_s(buf, 8, "%s", "1234567"));
    // A bound of zero leaves no room even for the terminator, so the call returns -1.
    EXPECT_EQ(-1, sprintf_s(buf, 0, "%s", "x"));
}

TEST(StrcpyS, EmptiesTheDestinationWhenTheSourceDoesNotFit) {
    char buf[8] = "old";
    // Seven characters plus the terminator fill the 8-byte buffer exactly.
    EXPECT_EQ(0, strcpy_s(buf, sizeof buf, "1234567"));
    EXPECT_STREQ("1234567", buf);
    EXPECT_EQ(ERANGE, strcpy_s(buf, sizeof buf, "12345678"));
    EXPECT_STREQ("", buf);
    strcpy(buf, "old");
    // A null source also empties the destination, reporting EINVAL instead of ERANGE.
    EXPECT_EQ(EINVAL, strcpy_s(buf, sizeof buf, nullptr));
    EXPECT_STREQ("", buf);
}

TEST(MbsRchr, FindsTheLastSingleByteCharacter) {
    const unsigned char path[] = "/a/b.c/d.e.exe";
    EXPECT_EQ(path + 6, _mbsrchr(path, '/'));
    EXPECT_EQ(path + 10, _mbsrchr(path, '.'));
    EXPECT_EQ(nullptr, _mbsrchr(path, '\\'));
    // Searching for 0 finds the terminator.
    EXPECT_EQ(path + sizeof path - 1, _mbsrchr(path, 0));
}

TEST(MbsRchr, SkipsTrailBytesOfMultibyteCharactersInAUtf8Locale) {
    const char* old = setlocale(LC_CTYPE, nullptr);
    // The current locale name is copied before it is changed, since a later setlocale call may
    // overwrite the string it returned.
    std::string saved = old ? old : "C";
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    // U+00AF is C2 AF: its trail byte equals '\xAF' but is no character.
    const unsigned char text[] = "x\xAFy\xC2\xAFz";
    // The lone 0xAF at index 1 is a match. The 0xAF at index 4 is the second byte of a two-byte
    // character and is skipped.
    EXPECT_EQ(text + 1, _mbsrchr(text, 0xAF));
    setlocale(LC_CTYPE, saved.c_str());
}

TEST(Locale, UnknownLocaleNameLeavesTheLocaleAlone) {
    const std::string before = setlocale(LC_ALL, nullptr);
    EXPECT_EQ(nullptr, setlocale(LC_ALL, "Korean"));
    EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
}

TEST(MbString, LengthAndByteCopyCountCharactersOfTheLocale) {
    const unsigned char ascii[] = "GetProcAddress";
    EXPECT_EQ(14u, _mbslen(ascii));
    unsigned char buf[8];
    memset(buf, '#', sizeof buf);
    // Copies exactly three bytes: no terminator is added, and the fourth byte is left untouched.
    _mbsnbcpy(buf, ascii, 3);
    EXPECT_EQ(0, memcmp(buf, "Get#", 4));  // no terminator of its own
    _mbsnbcpy(buf, reinterpret_cast<const unsigned char*>("ab"), 5);
    EXPECT_EQ(0, memcmp(buf, "ab\0\0\0#", 6));  // padded to the count

    ASSERT_NE(nullptr, setlocale(LC_CTYPE, "C.UTF-8"));
    const unsigned char utf8[] = "\xED\x95\x9C\xEA\xB8\x80x";  // two Hangul syllables, then x
    // Each Hangul syllable is three bytes in UTF-8, so the seven bytes make three characters.
    EXPECT_EQ(3u, _mbslen(utf8));
    memset(buf, '#', sizeof buf);
    _mbsnbcpy(buf, utf8, 4);  // the cut falls inside the second character
    // The second character would take bytes 3 to 5, so byte 3 is zeroed instead of a partial
    // character being copied, and byte 4 keeps its old value.
    EXPECT_EQ(0, memcmp(buf, "\xED\x95\x9C\0#", 5));
    setlocale(LC_CTYPE, "C");
}

TEST(MbString, SearchAndCaselessCompareKeepToCharacterBoundaries) {
    auto u = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
    const unsigned char* name = u("GetProcAddress");
    EXPECT_EQ(name + 3, _mbsstr(name, u("Proc")));
    EXPECT_EQ(nullptr, _mbsstr(name, u("proc")));  // case-sensitive
    EXPECT_EQ(name + 9, _mbsstr(name, u("dress")));
    EXPECT_EQ(nullptr, _mbsstr(name, u("GetProcAddressA")));
    EXPECT_EQ(name + 3, _mbschr(name, 'P'));
    EXPECT_EQ(name + 14, _mbschr(name, 0));
    EXPECT_EQ(nullptr, _mbschr(name, '@'));
    EXPECT_EQ(0, _mbsicmp(name, u("getPROCaddress")));
    // Without regard to case, "abc" is a prefix of "ABCD", so it sorts first.
    EXPECT_GT(0, _mbsicmp(u("abc"), u("ABCD")));
    EXPECT_LT(0, _mbsicmp(u("abd"), u("ABC")));

    ASSERT_NE(nullptr, setlocale(LC_CTYPE, "C.UTF-8"));
    // U+0440 is D1 80 and U+0100 is C4 80: "\x80" ends both characters and
    // is never a match of its own; '@' (0x40) found only where it stands.
    const unsigned char* mixed = u("\xD1\x80x\xC4\x80@");
    EXPECT_EQ(nullptr, _mbsstr(mixed, u("\x80")));
    EXPECT_EQ(mixed + 3, _mbsstr(mixed, u("\xC4\x80")));
    EXPECT_EQ(mixed + 5, _mbschr(mixed, '@'));
    EXPECT_EQ(nullptr, _mbschr(mixed, 0x80));
    EXPECT_EQ(0, _mbsicmp(u("\xD1\x80X"), u("\xD1\x80x")));
    EXPECT_NE(0, _mbsicmp(u("\xD1\x80"), u("\xD1\x81")));
    setlocale(LC_CTYPE, "C");
}
