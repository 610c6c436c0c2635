#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PeRvaIndex.h"

namespace {

IMAGE_SECTION_HEADER Header(DWORD va, DWORD rawSize) {
    IMAGE_SECTION_HEADER h{};
    h.VirtualAddress = va;
    h.SizeOfRawData = rawSize;
    return h;
}

// The first header in table order whose raw range holds the address, by
// plain search.
int FirstHolding(const std::vector<IMAGE_SECTION_HEADER>& headers, DWORD rva) {
    for (size_t i = 0; i < headers.size(); ++i) {
        const DWORD va = headers[i].VirtualAddress;
        if (va <= rva && rva < static_cast<DWORD>(va + headers[i].SizeOfRawData)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// Nested, chained and shared-boundary ranges, wrapping ends and empty raw
// sizes: every address near every boundary answers as the plain search.
TEST(RvaIndex, AgreesWithThePlainFirstMatchSearch) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<IMAGE_SECTION_HEADER> headers;
        // Short tables and long ones (searched through the segments).
        const int n = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) {
            const DWORD va = 0x1000u * (rng() % 8) + 0x80u * (rng() % 4);
            const DWORD size = rng() % 5 == 0 ? 0 : 0x80u * (1 + rng() % 40);
            headers.push_back(Header(va, size));
        }
        if (round % 10 == 0) headers.push_back(Header(0xFFFFF000u, 0x2000));  // end wraps: holds nothing
        if (round % 10 == 5) headers.push_back(Header(0xFFFFF000u, 0x1000));  // end is 2^32, 0 in 32 bits
        CPeRvaIndex index;
        index.Build(headers);
        std::vector<DWORD> probes = {0, 0xFFFFFFFFu, 0xFFFFF800u};
        for (const IMAGE_SECTION_HEADER& h : headers)
            for (DWORD edge : {h.VirtualAddress, static_cast<DWORD>(h.VirtualAddress + h.SizeOfRawData)})
                for (DWORD d : {0u, 1u, 0x7Fu}) probes.push_back(edge - d), probes.push_back(edge + d);
        for (DWORD rva : probes) ASSERT_EQ(FirstHolding(headers, rva), index.Find(rva)) << round << " " << rva;
    }
}
