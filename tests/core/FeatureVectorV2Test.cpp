/*
 * Tests BuildFeatureVectorV2, which writes 30 floats from one record. Positions 0–4 and 6–8 hold
 * the natural log of a count or size plus one. Positions 5 and 9 are plain counts. Positions 10–21
 * hold entropy, raw size, raw pointer and virtual size for .data, .rsrc and .text, and 22–29 count
 * eight DLL names. GetPredictResultToV2 then feeds that vector to m_pModel. A forest saved to disk
 * and loaded through SMALoadTranningSet must score as OpenCV's predict with flags 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FeatureVectorV2.h"
#include "ModelFixtures.h"
#include "TempDir.h"
#include "WHAvStaticMLAnalysisCore.h"
#include "whmlscan.h"

namespace {

// Only the DLL name and the number of function records matter to the vector, so the functions stay
// empty.
void AddDll(STATIC_DATA& r, const char* name, size_t functions = 0) {
    IMPORT_DLL_INFO dll{};
    strncpy(dll.szDllName, name, sizeof dll.szDllName - 1);
    dll.vFuncName.resize(functions);
    r.pesData.vImportDll.push_back(dll);
}

void AddSection(STATIC_DATA& r, const char* name, float entropy, DWORD raw, DWORD pointer, DWORD virt) {
    SECTION_INFO s{};
    memcpy(s.szName, name, strnlen(name, 8));
    s.fEntropy = entropy;
    s.dwSizeOfRawData = raw;
    s.dwPointerToRawData = pointer;
    s.dwVirtualSize = virt;
    r.pesData.vSectionInfo.push_back(s);
}

std::vector<float> Features(const STATIC_DATA& r) {
    std::vector<float> f(FEATURE_COUNT_V2, -99.0f);
    BuildFeatureVectorV2(&r, f.data());
    return f;
}

// Computed in double and then narrowed, matching how the expected floats are compared exactly.
float Ln(double x) { return static_cast<float>(std::log(x)); }

}  // namespace

TEST(FeatureVectorV2, EmptyRecordGivesThirtyZeros) {
    STATIC_DATA r;
    EXPECT_EQ(std::vector<float>(30, 0.0f), Features(r));
}

TEST(FeatureVectorV2, LogFormWrapsAtTheLargestValue) {
    STATIC_DATA r;
    const DWORD max = 0xFFFFFFFFu;
    r.pesData.dwAddressOfEntryPoint = max;
    r.pesData.dwFileSize = max;
    r.pesData.dwSizeOfCode = max;
    r.pesData.dwSizeOfInitializedData = max;
    r.pesData.dwSizeOfUninitializedData = max;
    r.pesData.dwSectionHeaderCnt = max;
    const auto f = Features(r);
    // Each of these adds one to 0xFFFFFFFF in 32 bits, which wraps to 0, and the log of 0 is
    // negative infinity.
    for (int pos : {2, 3, 6, 7, 8}) EXPECT_EQ(-std::numeric_limits<float>::infinity(), f[pos]) << pos;
    EXPECT_EQ(4294967296.0f, f[9]);  // plain form: nearest float

    r.pesData.dwSizeOfCode = 1;
    r.pesData.dwFileSize = 4096;
    const auto g = Features(r);
    EXPECT_EQ(Ln(2.0), g[6]);
    // A check that Ln itself gives the natural log: ln 2 is about 0.6931.
    EXPECT_NEAR(0.6931, g[6], 1e-4);
    EXPECT_EQ(Ln(4097.0), g[3]);
}

TEST(FeatureVectorV2, CountsAndScalars) {
    STATIC_DATA r;
    AddDll(r, "a.dll", 2);
    AddDll(r, "b.dll", 0);
    AddDll(r, "c.dll", 5);
    r.pesData.vResourceType.resize(3);
    r.pesData.vOptionalHeaderDataDirectory.resize(11);
    r.pesData.dwSizeOfInitializedData = 511;
    r.pesData.dwSizeOfUninitializedData = 63;
    r.pesData.dwSectionHeaderCnt = 6;
    r.pesData.dwAddressOfEntryPoint = 0x14e0;
    const auto f = Features(r);
    // Position 0 is log(3 records + 1), position 1 is log(2+0+5 functions + 1) and position 4 is
    // log(3 resource types + 1).
    EXPECT_EQ(Ln(4.0), f[0]);
    EXPECT_EQ(Ln(8.0), f[1]);
    EXPECT_EQ(Ln(0x14e1), f[2]);
    EXPECT_EQ(Ln(4.0), f[4]);
    // The data directory count and the section header count stay plain.
    EXPECT_EQ(11.0f, f[5]);
    EXPECT_EQ(Ln(512.0), f[7]);
    EXPECT_EQ(Ln(64.0), f[8]);
    EXPECT_EQ(6.0f, f[9]);
    for (int pos = 22; pos < 30; ++pos) EXPECT_EQ(0.0f, f[pos]) << pos;
}

TEST(FeatureVectorV2, DllNamesCompareWholeWithAsciiFolding) {
    struct Case {
        std::vector<const char*> dlls;
        int position;  // -1: counted nowhere
        float count;
    } cases[] = {
        {{"kernel32.dll"}, 22, 1},
        {{"KERNEL32.DLL"}, 22, 1},
        {{"kernel32.dll", "Kernel32.dll"}, 22, 2},
        {{"kernel32"}, -1, 0},
        {{"kernel32.dll.bak"}, -1, 0},
        {{"user32.dll"}, 23, 1},
        {{"ADVAPI32.dll"}, 24, 1},
        {{"ole32.dll"}, 25, 1},
        {{"comctl32.dll"}, 26, 1},
        {{"SHLWAPI.DLL"}, 27, 1},
        {{"wininet.dll"}, 28, 1},
        {{"wsock32.dll", "WS2_32.dll"}, 29, 2},
        {{"msvcrt.dll", "oleaut32.dll"}, -1, 0},
    };
    for (const Case& c : cases) {
        STATIC_DATA r;
        for (const char* d : c.dlls) AddDll(r, d, 1);
        const auto f = Features(r);
        // Only the position of the matching DLL may be nonzero, and wsock32 and ws2_32 share
        // position 29.
        for (int pos = 22; pos < 30; ++pos)
            EXPECT_EQ(pos == c.position ? c.count : 0.0f, f[pos]) << c.dlls[0] << " at " << pos;
        EXPECT_EQ(Ln(c.dlls.size() + 1.0), f[0]) << c.dlls[0];  // every record counts at position 0
        // Every record has one function, so the function total equals the record count and the two
        // logs match.
        EXPECT_EQ(f[0], f[1]) << c.dlls[0];
    }
}

TEST(FeatureVectorV2, SectionValuesByName) {
    STATIC_DATA r;
    AddSection(r, ".text", 6.5f, 0x1000001, 0x400, 0x1234);  // 2^24 + 1 raw bytes
    AddSection(r, ".DATA", 7.25f, 0x200, 0x1400, 0x1f0);     // folded: counts as .data
    AddSection(r, ".rdata", 5.0f, 1, 2, 3);                  // recorded but not a feature
    const auto f = Features(r);
    EXPECT_EQ(7.25f, f[10]);
    // The .data values are raw size 0x200, pointer 0x1400 and virtual size 0x1f0.
    EXPECT_EQ(512.0f, f[11]);
    EXPECT_EQ(5120.0f, f[12]);
    EXPECT_EQ(496.0f, f[13]);
    for (int pos = 14; pos < 18; ++pos) EXPECT_EQ(0.0f, f[pos]) << "no .rsrc, position " << pos;
    EXPECT_EQ(6.5f, f[18]);
    // 2^24 + 1 is not a float and rounds to 2^24.
    EXPECT_EQ(16777216.0f, f[19]);
    EXPECT_EQ(1024.0f, f[20]);
    EXPECT_EQ(4660.0f, f[21]);

    AddSection(r, ".text", 1.0f, 8, 9, 10);  // a later record with the same name wins
    EXPECT_EQ(1.0f, Features(r)[18]);
}

TEST(FeatureVectorV2, PredictorScoresTheVectorWithTheModel) {
    CWHAvStaticMLAnalysisCore core;
    core.m_pModel = TrainForest(30, true);
    STATIC_DATA r;
    AddDll(r, "KERNEL32.dll", 40);
    AddSection(r, ".text", 6.1f, 0x2000, 0x400, 0x1f00);
    r.pesData.dwFileSize = 70000;
    std::vector<float> expected(30, 0.0f);
    // One DLL gives log 2, 40 functions give log 41, and the file size gives log 70001; positions
    // 18–21 hold the .text values and 22 the KERNEL32.dll count.
    expected[0] = Ln(2);
    expected[1] = Ln(41);
    expected[3] = Ln(70001);
    expected[18] = 6.1f;
    expected[19] = 8192;
    expected[20] = 1024;
    expected[21] = 7936;
    expected[22] = 1;
    EXPECT_EQ(expected, Features(r));
    float score = -1.0f;
    EXPECT_EQ(1, core.GetPredictResultToV2(&r, &score));
    EXPECT_EQ(PredictRow(core.m_pModel, expected), score);
    EXPECT_EQ(1, core.GetPredictResultToV2(&r, nullptr));
}

// A forest trained and written by OpenCV, loaded by the engine from its
// model folder: the score is what OpenCV's own predict gives with flags 0.
// A regression forest averages under either flag; only a split class vote
// tells flags 0 from the raw vote count.
TEST(FeatureVectorV2, ScoreOfALoadedForestIsItsAnswerWithFlagsZero) {
    TempDir logs, models;
    SMASetLogInfo(logs.Path().c_str(), "v2", "v2", 0, 0);
    STATIC_DATA r;
    AddDll(r, "KERNEL32.dll", 40);
    AddSection(r, ".text", 6.1f, 0x2000, 0x400, 0x1f00);
    r.pesData.dwFileSize = 70000;
    cv::Mat sample(1, FEATURE_COUNT_V2, CV_32F);
    const std::vector<float> features = Features(r);
    // The same 30 values as one OpenCV row, for the reference prediction.
    for (int i = 0; i < FEATURE_COUNT_V2; ++i) sample.at<float>(0, i) = features[static_cast<size_t>(i)];

    for (bool regression : {true, false}) {
        SCOPED_TRACE(regression ? "regression" : "classes");
        cv::Ptr<cv::ml::RTrees> trained =
            regression ? TrainForest(FEATURE_COUNT_V2, true) : TrainSplitVoteForest(FEATURE_COUNT_V2);
        const float reference = trained->predict(sample, cv::noArray(), 0);
        if (!regression) {
            // If the class vote were unanimous, flags 0 and RAW_OUTPUT could agree and the test
            // would prove nothing.
            ASSERT_NE(reference, trained->predict(sample, cv::noArray(), cv::ml::StatModel::RAW_OUTPUT))
                << "the forest must split its vote on this sample";
        }
        SaveForest(trained, models.File("aaaX002.whm"), true);
        // The load at version 2 reads the model folder and leaves a global object holding the
        // forest saved above.
        ASSERT_EQ(1, SMALoadTranningSet(models.Path().c_str(), nullptr, 0, 2));
        float score = -1.0f;
        ASSERT_EQ(1, g_pAnalysisCore->GetPredictResultToV2(&r, &score));
        EXPECT_EQ(reference, score);
        // Released so the next forest is loaded into a fresh object.
        SMAReleaseInstance();
    }
}
