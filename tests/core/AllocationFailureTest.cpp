// The allocator fails on demand: no exception may leave an export.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "DebugCapture.h"
#include "LogEx.h"
#include "TempDir.h"
#include "WHAvStaticMLAnalysisCore.h"
#include "whmlscan.h"

// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> g_failAllocations{false};
}

void* operator new(std::size_t size) {
    if (g_failAllocations.load()) throw std::bad_alloc();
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
