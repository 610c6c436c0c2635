// Fields of a PE file read apart from the library, for tests that change
// signed files.
#ifndef WH_TEST_PE_FIELDS_H
#define WH_TEST_PE_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <string>

inline uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

inline void PutLe32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Offsets of a PE file's checksum field and certificate-table entry.
struct PeFields {
    size_t checksum, certDir;
};

inline PeFields FieldsOf(const std::string& b) {
    const size_t nt = Le32(b, 0x3C);
    const bool plus = static_cast<unsigned char>(b[nt + 24]) == 0x0B && b[nt + 25] == 0x02;
    return {nt + 24 + 64, nt + 24 + (plus ? 112u : 96u) + 4 * 8};
}

#endif
