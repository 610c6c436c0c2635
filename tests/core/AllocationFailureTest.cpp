// The allocator fails on demand: no exception may leave an export.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "LogEx.h"
#include "ModelFixtures.h"
#include "TempDir.h"
#include "WHAvStaticMLAnalysisCore.h"
#include "whmlscan.h"
#include "whplatform/diagnostics.h"

// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> g_failAllocations{false};
// Fails only the growth of a list of API names (whole API_NAME records).
std::atomic<bool> g_failListGrowth{false};
}  // namespace

void* operator new(std::size_t size) {
    if (g_failAllocations.load()) throw std::bad_alloc();
    if (g_failListGrowth.load() && size % sizeof(API_NAME) == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failAllocations.load()) return nullptr;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
struct FailingAllocations {
    FailingAllocations() { g_failAllocations = true; }
    ~FailingAllocations() { g_failAllocations = false; }
};
}  // namespace

TEST(AllocationFailure, ExportsAnswerTheirFailureValue) {
    TempDir dir;
    SMASetLogInfo(dir.Path().c_str(), "alloc", "m", 0, 0);
    SMAReleaseInstance();
    int create, load, enc, dec, byFile, byHandle, sign;
    {
        FailingAllocations failing;
        create = SMACreateInstance();
        load = SMALoadTranningSet(dir.Path().c_str(), nullptr, 0, 2);
        enc = SMAEncryptWhmFile("a", "b");
        dec = SMADecryptWhmFile("a", "b");
        byFile = SMAGetStaticMLAnalysisByFile("a", nullptr);
        byHandle = SMAGetStaticMLAnalysisByHandle(INVALID_HANDLE_VALUE, "a", 0, nullptr);
        sign = SMAGetDigitalSignInfoByPath(u"a");
    }
    EXPECT_EQ(0, create);
    EXPECT_EQ(0, load);
    EXPECT_EQ(0, enc);
    EXPECT_EQ(0, dec);
    EXPECT_EQ(-1, byFile);
    EXPECT_EQ(-1, byHandle);
    EXPECT_EQ(-1, sign);
    EXPECT_EQ(nullptr, g_pAnalysisCore);
    const std::string log = ReadWholeFile(dir.File("alloc.01"));
    EXPECT_NE(std::string::npos,
              log.find("[ERROR] [SMACreateInstance] Fail to create CWHAvStaticMLAnalysisCore Instance"));
    // A later call tries again and succeeds.
    EXPECT_EQ(1, SMACreateInstance());
    SMAReleaseInstance();
}

TEST(AllocationFailure, AnalyserThatCannotBeCreatedFailsTheAnalysis) {
    TempDir dir;
    SMASetLogInfo(dir.Path().c_str(), "alloc", "m", 0, 0);
    WriteWholeFile(dir.File("file.exe"), "MZ not much more");
    ASSERT_EQ(1, SMACreateInstance());
    const std::string path = dir.File("file.exe");
    int byFile;
    {
        FailingAllocations failing;
        byFile = SMAGetStaticMLAnalysisByFile(path.c_str(), nullptr);
    }
    EXPECT_EQ(-1, byFile);
    const std::string log = ReadWholeFile(dir.File("alloc.01"));
    EXPECT_NE(std::string::npos,
              log.find("[ERROR] [CWHAvStaticMLAnalysisData::GetStaticMLAnalysisDataByFile] Fail to allocate "
                       "CPE_Infomation memory, Path : " +
                       dir.File("file.exe") + ", LastErr : 12"));
    SMAReleaseInstance();
}

namespace {

// Makes the lists' growth fail once the debugger output shows `trigger`.
struct FailAfterLine {
    static void OnText(const char* text, void* self) {
        const auto* me = static_cast<const FailAfterLine*>(self);
        if (strstr(text, me->trigger.c_str()) != nullptr) g_failListGrowth = true;
    }
    std::string trigger;
};

std::vector<std::string> Names(const std::vector<API_NAME>& list) {
    std::vector<std::string> out;
    for (const API_NAME& n : list) out.emplace_back(n.szName);
    return out;
}

}  // namespace

// An exception thrown once the new model is parsed (the allocator fails
// while the lists are read) leaves the model, version, limit and lists of
// the load before.
TEST(AllocationFailure, ALoadThatThrowsAfterParsingTheModelPutsEverythingBack) {
    TempDir logs, before, next;
    SMASetLogInfo(logs.Path().c_str(), "alloc", "m", 0, 0);
    SMAReleaseInstance();
    ASSERT_EQ(1, SMACreateInstance());
    SaveForest(TrainForest(79, false), before.File("aaaX001.whm"), false);
    WriteWholeFile(before.File("aaaA001.whm"), "GetProcAddress\n");
    WriteWholeFile(before.File("aaaM001.whm"), "VirtualAllocEx\nWriteProcessMemory\n");
    // Lists from version 1, then a version-2 model that keeps them.
    ASSERT_EQ(1, SMALoadTranningSet(before.Path().c_str(), nullptr, 0, 1));
    SaveForest(TrainForest(30, true), next.File("aaaX002.whm"), false);
    ASSERT_EQ(1, SMALoadTranningSet(next.Path().c_str(), nullptr, 0, 2));
    CWHAvStaticMLAnalysisCore* core = g_pAnalysisCore;
    const cv::ml::RTrees* model = core->m_pModel.get();
    ASSERT_EQ(200u, core->MaxFuncNameLen);

    // The Alert list is read and appended; the Benign one is missing, and
    // its open failure arms the allocator: the Malicious list, full at two
    // names, cannot grow and the load throws.
    SaveForest(TrainForest(79, true), next.File("aaaX001.whm"), false);
    WriteWholeFile(next.File("aaaA001.whm"), "IsDebuggerPresent\nCreateRemoteThreadEx\n");
    WriteWholeFile(next.File("aaaM001.whm"), "SetWindowsHookExA\n");
    FailAfterLine arm{"Fail to open file, Path : " + next.File("aaaB001.whm")};
    WhSetDebugOutputListener(&FailAfterLine::OnText, &arm);
    const int load = SMALoadTranningSet(next.Path().c_str(), nullptr, 0, 1);
    const bool armed = g_failListGrowth.exchange(false);
    WhSetDebugOutputListener(nullptr, nullptr);

    ASSERT_TRUE(armed);
    EXPECT_EQ(0, load);
    EXPECT_EQ(model, core->m_pModel.get());
    EXPECT_EQ(2, core->ModelVersion);
    EXPECT_EQ(200u, core->MaxFuncNameLen);
    EXPECT_EQ(std::vector<std::string>{"GetProcAddress"}, Names(core->m_vAlertApiList));
    EXPECT_TRUE(core->m_vBenignApiList.empty());
    EXPECT_EQ((std::vector<std::string>{"VirtualAllocEx", "WriteProcessMemory"}), Names(core->m_vMalApiList));
    SMAReleaseInstance();
}
