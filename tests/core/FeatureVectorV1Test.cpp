/*
 * Tests the version-1 pipeline. GetApiFeatureList marks list hits from the import records,
 * FillApiFeatureScalars adds header and section values, and BuildFeatureVectorV1 lays both out in
 * 79 floats that GetPredictResultToV1 scores with m_pModel. The tests pin the positions: 0 is the
 * Alert count, 18–57 the 40 Malicious hits, 58 the Malicious count and 59–78 the 20 Benign hits.
 * Header and section values fill the positions before 18. They also cover GetPredictResult, which
 * refuses lists that do not total 60 names, reports a module whose only Malicious match is
 * _CorDllMain as scored 0.0, and sends ELF records to the 12-value m_pElfModel.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "FeatureVectorV1.h"
#include "ImportFixtures.h"
#include "LogEx.h"
#include "ModelFixtures.h"
#include "WHAvStaticMLAnalysisCore.h"

namespace {

const char* const kV1 = "CWHAvStaticMLAnalysisCore::GetPredictResultToV1";

// Names run from prefix0 to prefix(count-1), and snprintf cuts any that would overflow szName.
std::vector<API_NAME> Numbered(const char* prefix, int count) {
    std::vector<API_NAME> list(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) snprintf(list[i].szName, sizeof list[i].szName, "%s%d", prefix, i);
    return list;
}

// Each call adds one import record, always named kernel32.dll, holding the given function names.
void Import(STATIC_DATA& r, const std::vector<const char*>& names) {
    r.pesData.vImportDll.push_back(ImportRecord(names, "kernel32.dll"));
}

void AddSection(STATIC_DATA& r, const char* name, float entropy, DWORD raw) {
    SECTION_INFO s{};
    // At most 8 bytes are copied into the zeroed record, and the raw pointer and virtual size are
    // fixed because the version-1 layout reads only entropy and raw size.
    memcpy(s.szName, name, strnlen(name, 8));
    s.fEntropy = entropy;
    s.dwSizeOfRawData = raw;
    s.dwPointerToRawData = 0x400;
    s.dwVirtualSize = raw;
    r.pesData.vSectionInfo.push_back(s);
}

// 40 Malicious and 20 Benign names; Mal5 stands twice (positions 23 and 57).
void SixtyNames(CWHAvStaticMLAnalysisCore& core) {
    // 40 plus 20 names make the 60 that GetPredictResult demands, and renaming the last Malicious
    // entry makes Mal5 appear at two list positions.
    core.m_vMalApiList = Numbered("Mal", 40);
    strcpy(core.m_vMalApiList[39].szName, "Mal5");
    core.m_vBenignApiList = Numbered("Ben", 20);
    core.m_vAlertApiList = Numbered("Alert", 2);
}

// The vector is filled with -99 first, so any position the layout leaves unwritten shows up in a
// comparison.
std::vector<float> Vector(CWHAvStaticMLAnalysisCore& core, const STATIC_DATA& r) {
    API_FEATURE_LIST f;
    f.Clear();
    core.GetApiFeatureList(r.pesData.vImportDll, f);
    FillApiFeatureScalars(&r, f);
    std::vector<float> v(FEATURE_COUNT_V1, -99.0f);
    BuildFeatureVectorV1(f, v.data());
    return v;
}

}  // namespace

TEST(FeatureVectorV1, RecordWithoutImportsOrSectionsGivesZerosButItsScalars) {
    CWHAvStaticMLAnalysisCore core;
    SixtyNames(core);
    STATIC_DATA r;
    EXPECT_EQ(std::vector<float>(79, 0.0f), Vector(core, r));

    r.pesData.dwAddressOfEntryPoint = 0x14e0;
    r.pesData.dwFileSize = 0x1000001;  // 2^24 + 1: the nearest float is 2^24
    r.pesData.vOptionalHeaderDataDirectory.resize(11);
    r.pesData.dwSectionHeaderCnt = 7;
    r.pesData.dwSizeOfCode = 0x2000;
    r.pesData.dwSizeOfHeaders = 0x400;
    r.pesData.dwSizeOfInitializedData = 0x3000;
    r.pesData.dwSizeOfUninitializedData = 0x80;
    AddSection(r, ".text", 7.25f, 0x1e00);
    std::vector<float> want(79, 0.0f);
    // Sections go to positions 6–10 (.data, .rdata, .reloc, .rsrc, .text entropies), 13 (.data raw
    // size) and 16 (.text raw size); the rest here are header values.
    want[2] = 0x14e0;
    want[3] = 16777216.0f;
    want[5] = 11;
    want[10] = 7.25f;
    want[11] = 7;
    want[12] = 0x2000;
    want[14] = 0x400;
    want[15] = 0x3000;
    want[16] = 0x1e00;
    want[17] = 0x80;
    EXPECT_EQ(want, Vector(core, r));
}

TEST(FeatureVectorV1, SectionsByFoldedName) {
    CWHAvStaticMLAnalysisCore core;
    SixtyNames(core);
    STATIC_DATA r;
    AddSection(r, ".DATA", 1.5f, 0x200);
    AddSection(r, ".rdata", 2.5f, 0x300);
    AddSection(r, ".Reloc", 3.5f, 0x400);
    AddSection(r, ".rsrc", 4.5f, 0x500);
    AddSection(r, ".text", 5.5f, 0x600);
    AddSection(r, ".textbss", 6.5f, 0x700);  // whole names only
    const auto v = Vector(core, r);
    EXPECT_EQ((std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f, 5.5f}), std::vector<float>(v.begin() + 6, v.begin() + 11));
    // 0x200 is the .data raw size and 0x600 is the .text raw size.
    EXPECT_EQ(512.0f, v[13]);
    EXPECT_EQ(1536.0f, v[16]);
    AddSection(r, ".data", 0.25f, 8);  // a later record of the name wins
    EXPECT_EQ(0.25f, Vector(core, r)[6]);
    EXPECT_EQ(8.0f, Vector(core, r)[13]);
}

TEST(FeatureVectorV1, ListFlagsTakeTheirPositions) {
    CWHAvStaticMLAnalysisCore core;
    SixtyNames(core);
    STATIC_DATA r;
    // "mal5" matches Mal5 without regard to case, "Ben3@4" is decorated and hits no list, and
    // Mal0, Mal5 and Mal38 give the Malicious count of 3.
    Import(r, {"Mal0", "mal5", "Ben19", "Alert1x", "Ben3@4"});
    Import(r, {"Mal38"});
    const auto v = Vector(core, r);
    std::vector<float> want(79, 0.0f);
    want[0] = 1;  // "Alert1x" holds "Alert1"
    want[1] = 2;
    want[18 + 0] = 1;
    want[18 + 5] = 1;  // the first of the two Mal5 entries only
    want[18 + 38] = 1;
    want[58] = 3;  // the Malicious count
    want[59 + 19] = 1;
    EXPECT_EQ(want, v);
}

TEST(FeatureVectorV1, PredictorScoresTheVectorWithTheModel) {
    CWHAvStaticMLAnalysisCore core;
    SixtyNames(core);
    core.m_pModel = TrainForest(79, true);
    STATIC_DATA r;
    Import(r, {"Mal1", "Ben0"});
    AddSection(r, ".text", 6.0f, 0x2000);
    r.pesData.dwFileSize = 9000;
    const std::vector<float> v = Vector(core, r);
    float score = -1.0f;
    EXPECT_EQ(1, core.GetPredictResultToV1(&r, "x.exe", &score));
    // The score must be the fixture's prediction for exactly the vector built above.
    EXPECT_EQ(PredictRow(core.m_pModel, v), score);
    // A null score pointer still gives a successful result of 1.
    EXPECT_EQ(1, core.GetPredictResultToV1(&r, "x.exe", nullptr));
}

TEST(FeatureVectorV1, CorDllMainOnlyModuleIsNotScored) {
    DebugCapture capture;
    for (int detail : {0, 1}) {
        SMASetLogInfo("/tmp", "v1", "v1", 0, detail);
        capture.Clear();
        CWHAvStaticMLAnalysisCore core;
        SixtyNames(core);
        // With Mal7 renamed, _CorDllMain is the module's only list match, since "Other" is in no
        // list.
        strcpy(core.m_vMalApiList[7].szName, "_CorDllMain");
        core.m_pModel = TrainForest(12, true);  // asked with 79 inputs it would throw
        STATIC_DATA r;
        Import(r, {"_CorDllMain", "Other"});
        float score = -1.0f;
        // Returns 0 without scoring and leaves the score untouched at -1.
        EXPECT_EQ(0, core.GetPredictResultToV1(&r, "m.dll", &score));
        EXPECT_EQ(-1.0f, score);
        // The info line appears only when detailed logging is on.
        EXPECT_EQ(detail != 0,
                  HasLine(capture.Lines(), "INFO", kV1, "Mirosoft Module Only has CorDllMain, Path : m.dll"));

        // The analysis road reports it as scored at 0.0.
        r.dwFileType = 1;
        core.ModelVersion = 1;
        SMA_ANALYSIS_RESULT res;
        // The 0xAB fill shows which fields the call writes: here both are written with 0 and 0.0.
        memset(&res, 0xAB, sizeof res);
        EXPECT_EQ(0, core.GetPredictResult(&r, "m.dll", &res));
        EXPECT_EQ(0, res.nPredictResult);
        EXPECT_EQ(0.0f, res.fResultProb);
    }
}

TEST(FeatureVectorV1, ListsThatDoNotHoldSixtyNamesAreRefused) {
    DebugCapture capture;
    CWHAvStaticMLAnalysisCore core;
    core.ModelVersion = 1;
    core.m_pModel = TrainForest(79, true);
    STATIC_DATA r;
    r.dwFileType = 1;
    // The Benign list is emptied, so the total equals the Malicious count, and none of 0, 59, 61
    // or 120 is 60.
    for (int names : {0, 59, 61, 120}) {
        core.m_vMalApiList = Numbered("Mal", names);
        core.m_vBenignApiList.clear();
        SMA_ANALYSIS_RESULT res;
        memset(&res, 0xAB, sizeof res);
        capture.Clear();
        EXPECT_EQ(-1, core.GetPredictResult(&r, "x.exe", &res)) << names;
        // A refused run leaves the result record as filled.
        EXPECT_EQ(0xABABABABu, static_cast<uint32_t>(res.nPredictResult)) << names;
        EXPECT_TRUE(HasLine(capture.Lines(), "ERROR", "CWHAvStaticMLAnalysisCore::GetPredictResult",
                            "Fail to use API lists, Malicious and Benign names : " + std::to_string(names) +
                                ", expected : 60, Path : x.exe"))
            << names;
    }
    // The layout itself never writes past position 78.
    API_FEATURE_LIST f;
    // 100 Malicious entries, all hit, are more than the layout has room for.
    f.MalApiFeatureList.resize(100, API_FEATURE{{}, 1});
    std::vector<float> v(80, -99.0f);
    BuildFeatureVectorV1(f, v.data());
    EXPECT_EQ(1.0f, v[78]);
    EXPECT_EQ(-99.0f, v[79]);
}

TEST(ElfPredictor, ScoresTheTwelveValuesAndLogsTheScore) {
    DebugCapture capture;
    SMASetLogInfo("/tmp", "elf", "elf", 0, 0);
    CWHAvStaticMLAnalysisCore core;
    core.m_pElfModel = TrainForest(12, true);
    STATIC_DATA r;
    r.dwFileType = 2;
    // 0x1000001 becomes 2^24 as a float and 0xFFFFFFFF becomes 2^32, as the row below expects.
    const DWORD values[12] = {1, 2, 3, 0x1000001, 0xFFFFFFFFu, 0, 7, 8, 9, 10, 11, 12};
    memcpy(r.elfData.dwValue, values, sizeof values);
    const std::vector<float> row = {1, 2, 3, 16777216.0f, 4294967296.0f, 0, 7, 8, 9, 10, 11, 12};
    const float want = PredictRow(core.m_pElfModel, row);
    char line[128];
    snprintf(line, sizeof line, "ResultProb : %f,  Path : e.so", static_cast<double>(want));

    float score = -1.0f;
    EXPECT_EQ(1, core.GetPredictResultToELF(&r, "e.so", &score));
    EXPECT_EQ(want, score);
    EXPECT_EQ(1, core.GetPredictResultToELF(&r, "e.so", nullptr));
    // The score line is written at detail 0 too, once per call, which gives two lines.
    EXPECT_EQ(2u, CountLines(capture.Lines(), "INFO", "CWHAvStaticMLAnalysisCore::GetPredictResultToELF", line));

    // Chosen by the record's kind whatever the model version; the PE model
    // is neither needed nor asked.
    for (int version : {1, 2}) {
        core.ModelVersion = version;
        SMA_ANALYSIS_RESULT res{};
        EXPECT_EQ(0, core.GetPredictResult(&r, "e.so", &res)) << version;
        EXPECT_EQ(want, res.fResultProb) << version;
    }
    // Emptying the ELF model makes GetPredictResult fail with -1 and leave the record's fill in
    // place.
    core.m_pElfModel.release();
    SMA_ANALYSIS_RESULT res;
    memset(&res, 0xAB, sizeof res);
    EXPECT_EQ(-1, core.GetPredictResult(&r, "e.so", &res));
    EXPECT_EQ(0xABABABABu, static_cast<uint32_t>(res.nSecurityDirState));
}
