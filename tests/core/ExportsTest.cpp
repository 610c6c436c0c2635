/*
 * Tests the exported entry points that share one global engine object, g_pAnalysisCore. They cover
 * creating and releasing it, creating it on demand from operation calls, the stubs that never
 * create it, the log settings, and the byte layout of the result record. Each test starts and ends
 * with no object, because the fixture releases it on both sides. A release is the only way to get
 * a fresh object, and the next operation export builds one with default fields.
 */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "DebugCapture.h"
#include "LogEx.h"
#include "TempDir.h"
#include "WHAvStaticMLAnalysisCore.h"
#include "whmlscan.h"

namespace {

class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        // Logging goes to this test's temporary folder before any object left by an earlier test
        // is released, so every test begins with g_pAnalysisCore null.
        SMASetLogInfo(dir.Path().c_str(), "core", "coremod", 0, 0);
        SMAReleaseInstance();
    }
    void TearDown() override { SMAReleaseInstance(); }
    // A member, so it is built before SetUp runs and the folder exists when SetUp uses its path.
    TempDir dir;
};

// What a load leaves in the engine object, set by hand.
void HoldALoadedState(CWHAvStaticMLAnalysisCore& core) {
    // These values differ from a fresh object's defaults (empty model and lists, version 2, limit
    // 0), so anything that outlives a release shows up in the checks below.
    core.m_pModel = cv::ml::RTrees::create();
    core.m_vAlertApiList.push_back(API_NAME{"CreateFileA"});
    core.ModelVersion = 1;
    core.MaxFuncNameLen = 77;
}

}  // namespace

TEST_F(Exports, ReleaseWithoutAnObjectReturnsOne) {
    EXPECT_EQ(nullptr, g_pAnalysisCore);
    // A release with nothing to free still returns 1 and leaves the pointer null.
    EXPECT_EQ(1, SMAReleaseInstance());
    EXPECT_EQ(nullptr, g_pAnalysisCore);
}

// A host may call the creation again at any time: the object it has, and
// what it loaded, stay.
TEST_F(Exports, CreateTwiceKeepsTheObjectAndWhatItHolds) {
    ASSERT_EQ(1, SMACreateInstance());
    CWHAvStaticMLAnalysisCore* first = g_pAnalysisCore;
    ASSERT_NE(nullptr, first);
    HoldALoadedState(*first);
    // A second creation returns 1 but must keep the same pointer and every field set by hand.
    EXPECT_EQ(1, SMACreateInstance());
    ASSERT_EQ(first, g_pAnalysisCore);
    EXPECT_FALSE(first->m_pModel.empty());
    EXPECT_EQ(1u, first->m_vAlertApiList.size());
    EXPECT_EQ(1, first->ModelVersion);
    EXPECT_EQ(77u, first->MaxFuncNameLen);
    EXPECT_EQ(1, SMAReleaseInstance());
    EXPECT_EQ(nullptr, g_pAnalysisCore);
}

// After the release the next export starts an engine that knows nothing of
// the last one: no model, no lists, the default model version, no limit on
// imported names until a load completes.
TEST_F(Exports, AReleaseLeavesNothingToTheNextObject) {
    ASSERT_EQ(1, SMACreateInstance());
    HoldALoadedState(*g_pAnalysisCore);
    ASSERT_EQ(1, SMAReleaseInstance());
    // The missing path makes the analysis fail with -1, but the call still creates a new object,
    // which is what the checks below inspect.
    EXPECT_EQ(-1, SMAGetStaticMLAnalysisByFile("/nonexistent", nullptr));
    ASSERT_NE(nullptr, g_pAnalysisCore);
    EXPECT_TRUE(g_pAnalysisCore->m_pModel.empty());
    EXPECT_TRUE(g_pAnalysisCore->m_pElfModel.empty());
    EXPECT_TRUE(g_pAnalysisCore->m_vAlertApiList.empty());
    EXPECT_TRUE(g_pAnalysisCore->m_vBenignApiList.empty());
    EXPECT_TRUE(g_pAnalysisCore->m_vMalApiList.empty());
    EXPECT_EQ(2, g_pAnalysisCore->ModelVersion);
    EXPECT_EQ(0u, g_pAnalysisCore->MaxFuncNameLen);
}

TEST_F(Exports, EveryOperationExportCreatesTheObjectOnDemand) {
    struct Case {
        const char* name;
        // The case lambdas capture nothing, so they convert to this plain function pointer.
        int (*call)();
        int failure;
    } cases[] = {
        {"analysis by file", [] { return SMAGetStaticMLAnalysisByFile("/nonexistent", nullptr); }, -1},
        {"analysis by handle",
         [] { return SMAGetStaticMLAnalysisByHandle(INVALID_HANDLE_VALUE, "/nonexistent", 0, nullptr); }, -1},
        {"signature", [] { return SMAGetDigitalSignInfoByPath(u"/nonexistent"); }, -1},
        {"encrypt", [] { return SMAEncryptWhmFile("/nonexistent", "/nonexistent2"); }, 0},
        {"decrypt", [] { return SMADecryptWhmFile("/nonexistent", "/nonexistent2"); }, 0},
        {"load", [] { return SMALoadTranningSet("/nonexistent", nullptr, 0, 2); }, 0},
    };
    for (const Case& c : cases) {
        // Releasing before each call means only the call itself can have created the object.
        SMAReleaseInstance();
        // The failure values differ by export: -1 for analysis and signature, 0 for encrypt,
        // decrypt and load.
        EXPECT_EQ(c.failure, c.call()) << c.name;
        ASSERT_NE(nullptr, g_pAnalysisCore) << c.name;
        EXPECT_EQ(2, g_pAnalysisCore->ModelVersion) << c.name;
    }
}

TEST_F(Exports, StubsReturnOneAndCreateNothing) {
    for (int round = 0; round < 2; ++round) {
        // The stubs return 1 whether or not an object exists, and on the first round none of them
        // creates one.
        EXPECT_EQ(1, SMAGetStaticMLAnalysisClassification());
        EXPECT_EQ(1, SMAGetStaticMLAnalysisDataByFile());
        EXPECT_EQ(1, SMAGetStaticMLAnalysisDataByHandle());
        EXPECT_EQ(1, SMAGetStaticMLAnalysisFeature());
        if (round == 0) {
            EXPECT_EQ(nullptr, g_pAnalysisCore);
        }
        SMACreateInstance();
    }
}

TEST_F(Exports, SetLogInfoWritesTheSettingsAndNamesTheLibrary) {
    // Set by hand so the log line names a known library file.
    strcpy_s(DllFileName, DLL_FILE_NAME_CHARS, "libwhmlscan.so.2");
    DebugCapture capture;
    // The detail level is stored as given, even negative or above 1, and each call writes one line
    // to the log file and one to the debug capture, which gives 3 of each.
    for (int detail : {-1, 2, 0}) {
        SMASetLogInfo(dir.Path().c_str(), "named", "hostmod", 99, detail);
        EXPECT_EQ(detail, g_LogSettings.DetailLog);
    }
    EXPECT_EQ(nullptr, g_pAnalysisCore);
    EXPECT_STREQ("named", g_LogSettings.LogName);
    EXPECT_STREQ("hostmod", g_LogSettings.LogModuleName);
    // The log file is read back under the name built from the last LogName, "named", plus ".01".
    const auto lines = SplitLines(ReadWholeFile(dir.File("named.01")));
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos,
              lines[2].find("[hostmod] [INFO] [SMASetLogInfo] ModuleName : libwhmlscan.so.2, Version : "
                            "2.1.23242.1008, DetailLog : 0"))
        << lines[2];
    // Lines follow call order, so the first carries the first call's detail of -1 and the third
    // carries 0.
    EXPECT_NE(std::string::npos, lines[0].find("DetailLog : -1"));
    ASSERT_EQ(3u, capture.Lines().size());
}

TEST_F(Exports, SetLogInfoWithNullOrOverlongStringsFallsBackToDefaults) {
    // 259 characters are stored whole, as the module-name check at the end shows, while 260 are
    // refused.
    const std::string tooLong(260, 'x'), longest(259, 'y');
    DebugCapture capture;
    // A null folder falls back to a Logs folder and a null module name falls back to the
    // executable's file name.
    SMASetLogInfo(nullptr, tooLong.c_str(), nullptr, 0, 1);
    EXPECT_STREQ("whLog", g_LogSettings.LogName) << "an emptied name becomes whLog at the write";
    EXPECT_NE(std::string::npos, std::string(g_LogSettings.LogFolder).find(WH_PATH_SEP_STR "Logs"));
#if defined(_WIN32)
    EXPECT_STREQ("wh_core_tests.exe", g_LogSettings.LogModuleName);
#else
    EXPECT_STREQ("wh_core_tests", g_LogSettings.LogModuleName);
#endif
    ASSERT_EQ(1u, capture.Lines().size());

    SMASetLogInfo(dir.Path().c_str(), "n", longest.c_str(), 0, 0);
    EXPECT_EQ(longest, g_LogSettings.LogModuleName);
}

TEST_F(Exports, SetLogInfoWithAnOverlongFolderTakesTheDefaultFolderNotACutOne) {
    // 260 characters whose first 259 name a folder that could be created.
    TempDir parent;
    // The parent path, one separator and the filler come to 260 characters, one over the longest
    // accepted.
    const std::string tooLong = parent.Path() + "/" + std::string(259 - parent.Path().size(), 'f');
    ASSERT_EQ(260u, tooLong.size());
    char exe[4096] = {};
#if defined(_WIN32)
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
#else
    // readlink does not write a terminator, so the zeroed buffer and the size minus one keep the
    // string ended.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
#endif
    // Everything before the last separator of the executable path, which is the folder the default
    // Logs folder is expected in.
    const std::string exeFolder = std::string(exe).substr(0, std::string(exe).rfind(WH_PATH_SEP));
    DebugCapture capture;
    SMASetLogInfo(tooLong.c_str(), "n", "hostmod", 0, 0);
    EXPECT_EQ(exeFolder + WH_PATH_SEP_STR "Logs", g_LogSettings.LogFolder);
    EXPECT_STREQ("hostmod", g_LogSettings.LogModuleName);
    EXPECT_TRUE(std::filesystem::is_empty(parent.Path())) << "nothing is written under the cut folder";
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_NE(std::string::npos, capture.Lines()[0].find("] [hostmod] [INFO] [SMASetLogInfo] "));
}

TEST_F(Exports, ResultRecordIsTwelveBytesWithoutGaps) {
    // Three 4-byte fields at offsets 0, 4 and 8, so a host can lay out the same record without
    // padding.
    static_assert(sizeof(SMA_ANALYSIS_RESULT) == 12, "12 bytes");
    EXPECT_EQ(0u, offsetof(SMA_ANALYSIS_RESULT, nPredictResult));
    EXPECT_EQ(4u, offsetof(SMA_ANALYSIS_RESULT, fResultProb));
    EXPECT_EQ(8u, offsetof(SMA_ANALYSIS_RESULT, nSecurityDirState));
}
