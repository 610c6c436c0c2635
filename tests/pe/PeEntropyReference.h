// The entropy computed the plain way, step by step: single-precision float
// counters, then the sum in byte-value order. The parser's faster form must
// give the same bits.
#ifndef WH_TEST_PE_ENTROPY_REFERENCE_H
#define WH_TEST_PE_ENTROPY_REFERENCE_H

#include <cmath>
#include <cstdint>

inline float ReferenceEntropy(const uint8_t* bytes, int length) {
    float counter[256] = {};
    for (int i = 0; i < length; ++i) counter[bytes[i]] += 1.0f;
    const float total = static_cast<float>(length);
    volatile float two = 2.0f;
    float sum = 0.0f;
    for (int b = 0; b < 256; ++b) {
        const float p = counter[b] / total;
        if (p != 0.0f) {
            float term = logf(p) / logf(two);
            term = -term;
            term = term * counter[b];
            sum = sum + term;
        }
    }
    return length > 0 ? sum / total : 0.0f;
}

#endif
