/*
 * Tests AriaEnCryptSteram and AriaDeCryptSteram against OpenSSL's ARIA-256-ECB, computed by
 * ReferenceCipher under the model-file key. Each test gives the calls a Message that starts with a
 * known text, so it can check that accepted calls leave that buffer alone and refused calls write
 * an error text into it. Encryption output must equal the reference over the input zero-padded to
 * whole 16-byte blocks, and decryption takes whole blocks only. One test inspects the process-wide
 * schedule caches g_AriaEncKeyCache and g_AriaDecKeyCache and so needs a fresh process. Another
 * runs eight threads through both directions at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "AriaStream.h"
#include "ReferenceCipher.h"

namespace {

// A call that leaves a Message still holding this text wrote no message into it.
const char kUntouched[] = "untouched";

struct Message {
    // sizeof counts the terminating zero, so the copy is a complete C string that EXPECT_STREQ can
    // compare.
    Message() { memcpy(text, kUntouched, sizeof(kUntouched)); }
    char text[ARIA_MESSAGE_CHARS];
};

}  // namespace

TEST(AriaStream, EncryptsUnderTheModelFileKeyAsOpenSslDoes) {
    std::mt19937 rng(1);
    const Bytes key = ModelFileKey();
    // Lengths around block edges: 15, 16 and 17 fall one below, at and one above a block. For
    // example, 17 pads to 32, and the call must return 32.
    for (int length : {1, 15, 16, 17, 31, 1023, 1024, 4097}) {
        SCOPED_TRACE(length);
        const Bytes plain = RandomBytes(rng, static_cast<size_t>(length));  // exact size: no read past it
        const Bytes padded = PadToBlocks(plain);
        // Sixteen guard bytes of 0xEE follow the padded size, and the check after the comparison
        // requires the first of them to be unchanged.
        Bytes cipher(padded.size() + 16, 0xEE);
        Message m;
        // The return value is the padded length, not the input length: for 1023 it is 1024, and
        // for 4097 it is 4112.
        ASSERT_EQ(static_cast<int>(padded.size()), AriaEnCryptSteram(plain.data(), cipher.data(), length, m.text));
        EXPECT_STREQ(kUntouched, m.text);
        EXPECT_EQ(ReferenceAriaEcb(key, padded, true), Bytes(cipher.begin(), cipher.begin() + padded.size()));
        EXPECT_EQ(0xEE, cipher[padded.size()]);

        // Decryption gives back the padded text with its zero bytes, so it is compared with padded
        // rather than plain.
        Bytes back(padded.size());
        ASSERT_EQ(static_cast<int>(padded.size()),
                  AriaDeCryptSteram(cipher.data(), back.data(), static_cast<int>(padded.size()), m.text));
        EXPECT_EQ(padded, back);
        EXPECT_STREQ(kUntouched, m.text);
    }
}

// Input and output are the same buffer in both directions, and the result must still equal the
// reference, so overlapping buffers are accepted.
TEST(AriaStream, WorksInPlace) {
    std::mt19937 rng(2);
    const Bytes plain = RandomBytes(rng, 1024);
    Bytes buffer = plain;
    Message m;
    ASSERT_EQ(1024, AriaEnCryptSteram(buffer.data(), buffer.data(), 1024, m.text));
    EXPECT_EQ(ReferenceAriaEcb(ModelFileKey(), plain, true), buffer);
    ASSERT_EQ(1024, AriaDeCryptSteram(buffer.data(), buffer.data(), 1024, m.text));
    EXPECT_EQ(plain, buffer);
}

// 31 bytes of cipher text decrypt as one 16-byte block, the return value is 16, and the 15
// trailing bytes are ignored.
TEST(AriaStream, DecryptionDropsThePartialTailAndRefusesLessThanABlock) {
    std::mt19937 rng(3);
    const Bytes cipher = RandomBytes(rng, 31);
    Bytes out(32, 0xEE);
    Message m;
    EXPECT_EQ(16, AriaDeCryptSteram(cipher.data(), out.data(), 31, m.text));
    EXPECT_EQ(ReferenceAriaEcb(ModelFileKey(), Bytes(cipher.begin(), cipher.begin() + 16), false),
              Bytes(out.begin(), out.begin() + 16));
    // Nothing past the first block is written, so the rest of the output keeps its 0xEE fill.
    EXPECT_EQ(Bytes(16, 0xEE), Bytes(out.begin() + 16, out.end()));

    // With fewer than 16 bytes the call returns 0 and writes an error text that carries the length
    // it was given.
    EXPECT_EQ(0, AriaDeCryptSteram(cipher.data(), out.data(), 15, m.text));
    EXPECT_STREQ("[AriaDeCryptSteram] invalid input length (15)", m.text);
}

TEST(AriaStream, InvalidArgumentsAreRefusedAndOutputIsUntouched) {
    BYTE in[32] = {1, 2, 3};
    struct Case {
        const BYTE* input;
        bool output;
        int length;
    } cases[] = {{nullptr, true, 16}, {in, false, 16}, {in, true, 0}, {in, true, -16}};
    for (const Case& c : cases) {
        Bytes out(32, 0xEE);
        BYTE* o = c.output ? out.data() : nullptr;
        Message m;
        EXPECT_EQ(0, AriaEnCryptSteram(c.input, o, c.length, m.text));
        EXPECT_STREQ("[AriaEnCryptSteram] invalid input data", m.text);
        EXPECT_EQ(0, AriaDeCryptSteram(c.input, o, c.length, m.text));
        EXPECT_STREQ("[AriaDeCryptSteram] invalid input data", m.text);
        // A refused call writes nothing to the output, so every byte keeps its 0xEE fill.
        EXPECT_EQ(Bytes(32, 0xEE), out);
    }
}

TEST(AriaStream, EachDirectionBuildsItsScheduleOnceAndReusesIt) {
    // The caches live for the process: ctest runs each test in its own.
    if (g_AriaEncKeyCache.Valid != 0 || g_AriaDecKeyCache.Valid != 0) GTEST_SKIP() << "needs a fresh process";
    // The test expects these values in the caches: this key, a Valid flag of 1, a Rounds value of
    // 16, and round keys equal to what the setup functions build.
    const Bytes key = ModelFileKey();

    BYTE block[16] = {}, out[16];
    Message m;
    // The first encryption fills only the encryption cache; the decryption cache stays invalid
    // until a decryption runs.
    AriaEnCryptSteram(block, out, 16, m.text);
    EXPECT_EQ(1u, g_AriaEncKeyCache.Valid);
    EXPECT_EQ(0u, g_AriaDecKeyCache.Valid);
    EXPECT_EQ(key, Bytes(g_AriaEncKeyCache.Key, g_AriaEncKeyCache.Key + 32));
    EXPECT_EQ(16, g_AriaEncKeyCache.Rounds);
    AriaRoundKeys expected;
    AriaEncKeySetup(key.data(), expected);
    EXPECT_EQ(0, memcmp(expected, g_AriaEncKeyCache.RoundKeys, sizeof(expected)));

    // Decryption builds its own schedule in its own cache, and that schedule must match
    // AriaDecKeySetup.
    AriaDeCryptSteram(block, out, 16, m.text);
    EXPECT_EQ(1u, g_AriaDecKeyCache.Valid);
    AriaDecKeySetup(key.data(), expected);
    EXPECT_EQ(0, memcmp(expected, g_AriaDecKeyCache.RoundKeys, sizeof(expected)));

    // A valid cache with the same key is used as it is: a marked last round
    // key shows in the next result.
    g_AriaEncKeyCache.RoundKeys[16][0] ^= 0x80;
    // The flipped 0x80 bit of round key 16, byte 0, must appear as reference[0] ^ 0x80. This shows
    // that the cached schedule was used and not rebuilt.
    AriaEnCryptSteram(block, out, 16, m.text);
    Bytes reference = ReferenceAriaEcb(key, Bytes(16, 0), true);
    EXPECT_EQ(reference[0] ^ 0x80, out[0]);
    // A different key copy makes the next call build the schedule again.
    g_AriaEncKeyCache.Key[0] ^= 1;
    // After Key[0] changes, the cached key no longer equals the model key, so the call rebuilds
    // the schedule and the output is the plain reference again.
    AriaEnCryptSteram(block, out, 16, m.text);
    EXPECT_EQ(reference, Bytes(out, out + 16));
}

TEST(AriaStream, ThreadsStartingTogetherShareTheSchedulesSafely) {
    const char* underQemu = std::getenv("WH_UNDER_QEMU");
    if (underQemu != nullptr && std::string(underQemu) == "1") {
        // No GTEST_SKIP: its report would start GoogleTest's watcher thread.
        std::printf(
            "NOTE: not run under qemu: threads do not keep their own thread block there"
            " (ExceptionGuard.ASecondThreadLeavesTheFirstItsThreadBlock checks that)\n");
        return;
    }
    std::mt19937 rng(4);
    const Bytes key = ModelFileKey();
    const Bytes plain = RandomBytes(rng, 1024);
    const Bytes cipher = ReferenceAriaEcb(key, plain, true);

    // Eight threads each make 50 calls, with 1024 bytes per call.
    const int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread counts itself ready and spins until all eight have done so. The first
            // calls then start close together and race to build the shared schedules.
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            // Each thread has its own message buffer and output vector, so the caches are the only
            // state the threads share.
            char msg[ARIA_MESSAGE_CHARS];
            Bytes out(1024);
            for (int i = 0; i < 50; ++i) {
                // Half the threads start with each direction.
                if ((i + t) % 2 == 0) {
                    // Both a wrong return length and a wrong output count as a failure. failures
                    // is atomic because every thread adds to it.
                    if (AriaEnCryptSteram(plain.data(), out.data(), 1024, msg) != 1024 || out != cipher) ++failures;
                } else {
                    if (AriaDeCryptSteram(cipher.data(), out.data(), 1024, msg) != 1024 || out != plain) ++failures;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    // A single failure in any of the 400 calls fails the test.
    EXPECT_EQ(0, failures.load());
}
