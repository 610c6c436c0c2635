#ifndef WH_TEST_REFERENCE_CIPHER_H
#define WH_TEST_REFERENCE_CIPHER_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Independent references for the cipher tests: OpenSSL's ARIA-256-ECB and
// zlib's CRC-32.
typedef std::vector<uint8_t> Bytes;

Bytes FromHex(const std::string& hex);
Bytes RandomBytes(std::mt19937& rng, size_t n);
std::string AsString(const Bytes& b);
Bytes AsBytes(const std::string& s);

// ECB without padding; the input is a whole number of blocks.
Bytes ReferenceAriaEcb(const Bytes& key, const Bytes& input, bool encrypt);
// The model-file key of this build: the passphrase and 20 zero bytes.
Bytes ModelFileKey();
// Zero bytes up to the next multiple of 16.
Bytes PadToBlocks(Bytes b);

uint32_t ReferenceCrc32(const Bytes& b);

#endif
