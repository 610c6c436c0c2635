// The one bounds test of every read of a file's bytes.
#ifndef WH_PLATFORM_BOUNDS_H
#define WH_PLATFORM_BOUNDS_H

#include <cstdint>

// length bytes at offset lie within size bytes; the sum cannot wrap.
inline bool WhFits(uint64_t size, uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
}

#endif
