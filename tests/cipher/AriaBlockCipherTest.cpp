/*
 * Checks the ARIA block cipher against the RFC 5794 256-bit vector and a reference ECB cipher, and
 * checks key-setup round-key relations, exact table writes, diffusion-layer properties and
 * in-place operation. Each test builds encryption and decryption tables with the two key setups,
 * which return 16 for these 32-byte keys. Blocks are then passed through AriaCryptBlock with one
 * table or the other. Block and Diffuse wrap raw 16-byte arrays in Bytes so gtest can compare
 * them.
 */
#include <gtest/gtest.h>

#include "AriaBlockCipher.h"
#include "ReferenceCipher.h"

namespace {

// All four fields are hex strings decoded with FromHex. source only labels the trace.
struct Vector {
    const char* source;
    const char* key;
    const char* plain;
    const char* cipher;
};

// RFC 5794, Appendix A.3 (the 256-bit key).
const Vector kVectors[] = {
    {"RFC 5794 A.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "f92bd7c79fb72e2f2b8f80c1972d24fc"},
};

// Copies exactly one block from a round-key row or output array, so the comparison covers no other
// bytes.
Bytes Block(const BYTE* p) { return Bytes(p, p + ARIA_BLOCK_SIZE); }

Bytes Diffuse(const Bytes& in) {
    Bytes out(ARIA_BLOCK_SIZE);
    AriaDiffusionLayer(in.data(), out.data());
    return out;
}

}  // namespace

TEST(AriaBlockCipher, RfcVectorsEncryptDecryptAndRoundKeyRelations) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.source);
        const Bytes key = FromHex(v.key), plain = FromHex(v.plain), cipher = FromHex(v.cipher);
        AriaRoundKeys ek, dk;
        ASSERT_EQ(16, AriaEncKeySetup(key.data(), ek));
        ASSERT_EQ(16, AriaDecKeySetup(key.data(), dk));

        BYTE out[ARIA_BLOCK_SIZE];
        AriaCryptBlock(plain.data(), 16, ek, out);
        EXPECT_EQ(cipher, Block(out));
        AriaCryptBlock(cipher.data(), 16, dk, out);
        EXPECT_EQ(plain, Block(out));

        // dk1 = ek17, dk17 = ek1, dk(j) = A(ek(18 - j)) otherwise.
        EXPECT_EQ(Block(ek[16]), Block(dk[0]));
        EXPECT_EQ(Block(ek[0]), Block(dk[16]));
        // dk(j) sits at dk[j - 1] and ek(18 - j) at ek[17 - j]. For example, j = 2 compares
        // A(ek[15]) with dk[1], and j = 16 compares A(ek[1]) with dk[15].
        for (int j = 2; j <= 16; ++j) EXPECT_EQ(Diffuse(Block(ek[18 - j - 1])), Block(dk[j - 1])) << "dk" << j;
    }
}

TEST(AriaBlockCipher, MatchesOpenSslOnRandomKeysAndBlocks) {
    // The fixed seed makes all 300 random keys and blocks repeat from run to run.
    std::mt19937 rng(5794);
    for (int round = 0; round < 300; ++round) {
        const Bytes key = RandomBytes(rng, 32);
        const Bytes plain = RandomBytes(rng, 4 * ARIA_BLOCK_SIZE);
        const Bytes expected = ReferenceAriaEcb(key, plain, true);
        AriaRoundKeys ek, dk;
        AriaEncKeySetup(key.data(), ek);
        AriaDecKeySetup(key.data(), dk);
        for (size_t off = 0; off < plain.size(); off += ARIA_BLOCK_SIZE) {
            BYTE c[ARIA_BLOCK_SIZE], p[ARIA_BLOCK_SIZE];
            AriaCryptBlock(plain.data() + off, 16, ek, c);
            // Each block is encrypted alone and must equal the reference ECB output at the same
            // offset.
            ASSERT_EQ(Bytes(expected.begin() + off, expected.begin() + off + 16), Block(c)) << "round " << round;
            AriaCryptBlock(c, 16, dk, p);
            ASSERT_EQ(Bytes(plain.begin() + off, plain.begin() + off + 16), Block(p)) << "round " << round;
        }
    }
}

TEST(AriaBlockCipher, KeySetupsWriteExactlyTheirTable) {
    const Bytes key = FromHex(kVectors[0].key);
    AriaRoundKeys clean;
    for (int dir = 0; dir < 2; ++dir) {
        auto setup = dir == 0 ? AriaEncKeySetup : AriaDecKeySetup;
        setup(key.data(), clean);
        // Table inside a guarded buffer that is not aligned and not zero.
        Bytes buffer(sizeof(AriaRoundKeys) + 33, 0xA5);
        // Offset 17 leaves 17 guard bytes before the table and 16 after it (33 - 17).
        auto* table = reinterpret_cast<BYTE(*)[ARIA_BLOCK_SIZE]>(buffer.data() + 17);
        EXPECT_EQ(16, setup(key.data(), table));
        EXPECT_EQ(0, memcmp(table, clean, sizeof(AriaRoundKeys)));
        // Guard bytes still holding 0xA5 show that the setup wrote nothing outside its table.
        for (size_t i = 0; i < 17; ++i) EXPECT_EQ(0xA5, buffer[i]);
        for (size_t i = 17 + sizeof(AriaRoundKeys); i < buffer.size(); ++i) EXPECT_EQ(0xA5, buffer[i]);
    }
}

TEST(AriaBlockCipher, DiffusionLayerIsAnInvolutionAndLinear) {
    EXPECT_EQ(Bytes(16, 0), Diffuse(Bytes(16, 0)));
    std::mt19937 rng(7);
    for (int i = 0; i < 100; ++i) {
        const Bytes x = RandomBytes(rng, 16);
        EXPECT_EQ(x, Diffuse(Diffuse(x)));
    }
    // Each output byte is the XOR of seven input bytes.
    for (int bit = 0; bit < 16; ++bit) {
        Bytes unit(16, 0);
        unit[bit] = 1;
        int ones = 0;
        // A single 1 byte gives outputs that are each 0 or 1, so the sum counts the output bytes
        // it reaches.
        for (BYTE b : Diffuse(unit)) ones += b;
        EXPECT_EQ(7, ones) << "input byte " << bit;
    }
}

TEST(AriaBlockCipher, InPlaceEqualsSeparateBuffers) {
    const Bytes key = FromHex(kVectors[0].key);
    AriaRoundKeys ek, dk;
    AriaEncKeySetup(key.data(), ek);
    AriaDecKeySetup(key.data(), dk);
    Bytes block = FromHex(kVectors[0].plain);
    // The same pointer is given as input and output.
    AriaCryptBlock(block.data(), 16, ek, block.data());
    EXPECT_EQ(FromHex(kVectors[0].cipher), block);
    AriaCryptBlock(block.data(), 16, dk, block.data());
    EXPECT_EQ(FromHex(kVectors[0].plain), block);
}
