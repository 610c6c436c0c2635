/*
 * Checks CPE_Infomation::CalculateEntropy against ReferenceEntropy. Known inputs pin the constant,
 * uniform, zero-length and negative-length results. Random, skewed and run-shaped inputs of many
 * lengths must give the same bits as the reference. A last case with counts past 2^24 shows that
 * float counters stop growing there, and that exact integer counts would give a different result.
 */
#include <cmath>
#include <cstring>
#include <random>

#include "PE_Infomation.h"
#include "PeEntropyReference.h"
#include "PeTestUtil.h"

namespace {

// Comparing bit patterns catches a difference in the last bit, and tells 0.0 from -0.0, which
// float equality would not.
uint32_t Bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return u;
}

float Fast(const std::vector<uint8_t>& v) {
    return CPE_Infomation::CalculateEntropy("e", v.data(), static_cast<int>(v.size()));
}

float Reference(const std::vector<uint8_t>& v) { return ReferenceEntropy(v.data(), static_cast<int>(v.size())); }

}  // namespace

TEST(Entropy, KnownValues) {
    EXPECT_EQ(0.0f, Fast(std::vector<uint8_t>(1000, 0x41)));
    std::vector<uint8_t> all;
    for (int r = 0; r < 4; ++r)
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
    // Each of the 256 values occurs 4 times, so every p is 1/256 and -log2 p is 8; the sum is 8 *
    // 1024, and 8192 / 1024 gives exactly 8.
    EXPECT_EQ(8.0f, Fast(all));
    EXPECT_EQ(0.0f, CPE_Infomation::CalculateEntropy("e", all.data(), 0));
    EXPECT_EQ(0.0f, CPE_Infomation::CalculateEntropy("e", all.data(), -5)) << "a negative count reads nothing";
}

TEST(Entropy, BitIdenticalWithThePlainSinglePrecisionSteps) {
    std::mt19937 rng(20261216);
    std::vector<std::vector<uint8_t>> inputs;
    // The fixed seed makes failures reproducible; the lengths straddle multiples of 16, and the
    // large ones give counters in the thousands.
    for (size_t len : {1, 2, 3, 5, 15, 16, 17, 31, 255, 4096, 65537, 1000003}) {
        std::vector<uint8_t> v(len);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        inputs.push_back(v);
        std::vector<uint8_t> skewed(len);  // few values, uneven counts
        for (auto& b : skewed) b = static_cast<uint8_t>(rng() % 7 == 0 ? rng() % 3 : 200);
        inputs.push_back(skewed);
        std::vector<uint8_t> runs(len);  // long runs of one value
        for (size_t i = 0; i < len; ++i) runs[i] = static_cast<uint8_t>((i / 977) % 5);
        inputs.push_back(runs);
        std::vector<uint8_t> shortRuns(len);  // runs of 8 to 23 bytes, across the 16-byte steps
        for (size_t i = 0; i < len; ++i) shortRuns[i] = static_cast<uint8_t>((i / (8 + (i / 64) % 16)) % 3);
        inputs.push_back(shortRuns);
    }
    for (const auto& v : inputs) ASSERT_EQ(Bits(Reference(v)), Bits(Fast(v))) << v.size();
}

TEST(Entropy, CountersStopGrowingAtTwoToThe24) {
    // One value far beyond 2^24 occurrences, others below and at it.
    std::vector<uint8_t> v((1u << 24) + (1u << 23), 0x90);
    // With 0x90 at 2^24 + 2^23 and 0x00 at 2^24 + 1, both float counters stop at 2^24, because
    // adding 1.0f to 2^24 rounds back down.
    v.insert(v.end(), (1u << 24) + 1, 0x00);
    v.insert(v.end(), 12345, 0x41);
    for (size_t i = 0; i < v.size(); i += 7919) v[i] = static_cast<uint8_t>(i);
    const float fast = Fast(v);
    EXPECT_EQ(Bits(Reference(v)), Bits(fast));
    // Counters that kept counting would give another value.
    uint32_t counts[256] = {};
    for (uint8_t b : v) ++counts[b];
    float sum = 0.0f;
    const float total = static_cast<float>(v.size());
    for (uint32_t c : counts) {
        const float p = static_cast<float>(c) / total;
        if (p != 0.0f) sum = sum + -(logf(p) / logf(2.0f)) * static_cast<float>(c);
    }
    // These exact uint32 counts, converted only at the end, differ from the saturated float
    // counters, so the result must differ from the fast one.
    EXPECT_NE(Bits(sum / total), Bits(fast));
}
