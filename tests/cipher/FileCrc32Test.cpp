/*
 * Tests GetFileCrc32 against zlib's CRC-32, computed through ReferenceCrc32 on files written into
 * a TempDir. The cases cover the standard check value, an empty file, sizes on either side of
 * multiples of 10240, paths that cannot be read and must leave the caller's value unchanged, and
 * an optional limit on the number of bytes read.
 */
#include <gtest/gtest.h>

#include "FileCrc32.h"
#include "ReferenceCipher.h"
#include "TempDir.h"

TEST(FileCrc32, StandardCheckValueAndEmptyFile) {
    TempDir dir;
    WriteWholeFile(dir.File("check"), "123456789");
    // Starting at 1 shows that the call replaces the caller's value instead of folding it into the
    // sum.
    DWORD crc = 1;
    ASSERT_TRUE(GetFileCrc32(crc, dir.File("check").c_str()));
    // 0xCBF43926 is the well-known CRC-32 check value of the text "123456789".
    EXPECT_EQ(0xCBF43926u, crc);
    WriteWholeFile(dir.File("empty"), "");
    ASSERT_TRUE(GetFileCrc32(crc, dir.File("empty").c_str()));
    EXPECT_EQ(0u, crc);
}

TEST(FileCrc32, MatchesZlibAcrossChunkBoundaries) {
    TempDir dir;
    std::mt19937 rng(802);
    // The sizes sit one below, at and one above 10240, at twice that value, and at one size that
    // is not a multiple of it.
    for (size_t size : {1, 10239, 10240, 10241, 20480, 100003}) {
        const Bytes data = RandomBytes(rng, size);
        WriteWholeFile(dir.File("f"), AsString(data));
        DWORD crc = 0;
        ASSERT_TRUE(GetFileCrc32(crc, dir.File("f").c_str()));
        EXPECT_EQ(ReferenceCrc32(data), crc) << size;
    }
}

TEST(FileCrc32, UnreadableFilesGiveFalseAndLeaveTheValue) {
    TempDir dir;
    DWORD crc = 0x12345678;
    EXPECT_FALSE(GetFileCrc32(crc, dir.File("missing").c_str()));
    EXPECT_EQ(0x12345678u, crc);
    // A folder opens as a stream on POSIX but cannot be read.
    EXPECT_FALSE(GetFileCrc32(crc, dir.Path().c_str()));
}

TEST(FileCrc32, ALimitReadsThatManyBytesAtMost) {
    TempDir dir;
    std::mt19937 rng(803);
    const Bytes data = RandomBytes(rng, 30000);
    WriteWholeFile(dir.File("f"), AsString(data));
    for (DWORD limit : {0u, 1u, 10239u, 10240u, 10241u, 29999u, 30000u, 30001u, 0xFFFFFFFFu}) {
        DWORD crc = 1;
        ASSERT_TRUE(GetFileCrc32(crc, dir.File("f").c_str(), limit));
        // For example, a limit of 10241 hashes the first 10241 bytes, while 30001 and 0xFFFFFFFF
        // hash all 30000 bytes. A limit of 0 hashes nothing and gives 0.
        const size_t n = limit < data.size() ? limit : data.size();
        EXPECT_EQ(ReferenceCrc32(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n))), crc) << limit;
    }
}
