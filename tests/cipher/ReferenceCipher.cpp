/*
 * Provides the reference helpers for the cipher tests: hex decoding, seeded random bytes,
 * conversion between bytes and strings, ARIA-256-ECB through OpenSSL's EVP interface, the
 * model-file key, zero padding to whole blocks, and zlib's CRC-32.
 */
#include "ReferenceCipher.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <stdexcept>

Bytes FromHex(const std::string& hex) {
    Bytes out;
    // Reads two characters at a time and drops an odd last character, so "abc" gives the single
    // byte 0xab. std::stoul throws on a pair that is not hex.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes ReferenceAriaEcb(const Bytes& key, const Bytes& input, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr || key.size() != 32 || input.size() % 16 != 0) throw std::runtime_error("reference ARIA");
    // The extra block is room for anything EVP_CipherFinal_ex writes. With padding off, n + tail
    // equals the input size, and the resize trims the slack.
    Bytes out(input.size() + 16);
    int n = 0, tail = 0;
    // The && chain stops at the first step that fails. The context is freed before the throw
    // either way.
    const bool ok = EVP_CipherInit_ex(ctx, EVP_aria_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, out.data(), &n, input.data(), static_cast<int>(input.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("reference ARIA failed");
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

Bytes ModelFileKey() {
    Bytes key = FromHex(WH_TEST_PASSPHRASE_HEX);
    // Zero bytes fill the key up to 32, and a longer decode is cut to 32.
    key.resize(32, 0);
    return key;
}

Bytes PadToBlocks(Bytes b) {
    // Rounds the size up to a multiple of 16: 17 becomes 32, while 16 and 0 stay as they are.
    b.resize((b.size() + 15) / 16 * 16, 0);
    return b;
}

uint32_t ReferenceCrc32(const Bytes& b) {
    return static_cast<uint32_t>(crc32(0L, b.data(), static_cast<uInt>(b.size())));
}
