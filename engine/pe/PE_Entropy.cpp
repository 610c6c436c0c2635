#include <cmath>
#include <cstring>

#include "PE_Infomation.h"
#include "PeGuard.h"

namespace {

// A float counter that gains 1.0 per byte stops growing at 2^24 (2^24 + 1
// rounds back to 2^24), so integer counts saturated there are the same
// values.
constexpr uint32_t kFloatCounterLimit = 1u << 24;

// Counts below this share one computed term per distinct count: small
// sections have many byte values with equal counts, and the term depends
// on nothing else.
constexpr uint32_t kMemoCounts = 256;

// Sixteen bytes into four tables, so that neighbouring bytes of one value
// do not chain every increment through the same counter; sixteen equal
// bytes (long runs, padding) are counted at once.
inline void Count16(const BYTE* q, uint32_t (&t)[4][256]) {
    uint64_t w, v;
    memcpy(&w, q, sizeof w);
    memcpy(&v, q + 8, sizeof v);
    if (w == v && w == (w & 0xFF) * 0x0101010101010101ull) {
        t[0][w & 0xFF] += 16;
        return;
    }
    ++t[0][w & 0xFF];
    ++t[1][(w >> 8) & 0xFF];
    ++t[2][(w >> 16) & 0xFF];
    ++t[3][(w >> 24) & 0xFF];
    ++t[0][v & 0xFF];
    ++t[1][(v >> 8) & 0xFF];
    ++t[2][(v >> 16) & 0xFF];
    ++t[3][(v >> 24) & 0xFF];
    ++t[0][(w >> 32) & 0xFF];
    ++t[1][(w >> 40) & 0xFF];
    ++t[2][(w >> 48) & 0xFF];
    ++t[3][w >> 56];
    ++t[0][(v >> 32) & 0xFF];
    ++t[1][(v >> 40) & 0xFF];
    ++t[2][(v >> 48) & 0xFF];
    ++t[3][v >> 56];
}

// The byte counts of the range, one cache line per step.
void CountBytes(const BYTE* bytes, uint32_t length, uint32_t (&counts)[256]) {
    uint32_t t[4][256] = {};
    const BYTE* q = bytes;
    const BYTE* const end = bytes + length;
    for (; end - q >= 64; q += 64) {
        // Fresh pages of a mapped file are not in the caches, and the
        // hardware prefetcher stops at every page boundary.
        __builtin_prefetch(q + 2048);
        Count16(q, t);
        Count16(q + 16, t);
        Count16(q + 32, t);
        Count16(q + 48, t);
    }
    for (; end - q >= 16; q += 16) Count16(q, t);
    for (; q < end; ++q) ++t[0][*q];
    for (int b = 0; b < 256; ++b) counts[b] = t[0][b] + t[1][b] + t[2][b] + t[3][b];
}

}  // namespace

float CPE_Infomation::CalculateEntropy(const char* path, const BYTE* bytes, int length) {
    // Nothing to read: the counters stay 0.0 and the result is 0.0.
    if (length <= 0) return 0.0f;
    return PeGuarded({"CPE_Infomation::CalculateEntropy", path}, 0.0f, [&]() -> float {
        uint32_t counts[256];
        CountBytes(bytes, static_cast<uint32_t>(length), counts);
        const float total = static_cast<float>(length);
        // logf of 2.0 is the platform's, at run time, as for every p.
        volatile float two = 2.0f;
        const float ln2 = logf(two);
        float memo[kMemoCounts];
        bool known[kMemoCounts] = {};
        float sum = 0.0f;
        for (int b = 0; b < 256; ++b) {
            // p is 0 exactly when the count is, since total is at least 1.
            const uint32_t c = counts[b];
            if (c == 0) continue;
            if (c < kMemoCounts && known[c]) {
                sum = sum + memo[c];
                continue;
            }
            const float counter = static_cast<float>(c > kFloatCounterLimit ? kFloatCounterLimit : c);
            const float p = counter / total;
            float term = logf(p) / ln2;
            term = -term;
            term = term * counter;
            if (c < kMemoCounts) {
                memo[c] = term;
                known[c] = true;
            }
            sum = sum + term;
        }
        return sum / total;
    });
}
