#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <dirent.h>
#include <unistd.h>
#endif

#include <regex>
#include <string>

#include "DebugCapture.h"
#include "LogEx.h"
#include "TempDir.h"
#include "whplatform/diagnostics.h"

namespace {

#if defined(_WIN32)
std::string ExeFolder() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string s = exe;
    return s.substr(0, s.rfind('\\'));
}

// Whether the named mutex exists (the kernel's object; no lock file).
bool MutexExists(const char* name) {
    HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (h == nullptr) return false;
    CloseHandle(h);
    return true;
}
#else
std::string ExeFolder() {
    char exe[4096] = {};
    readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string s = exe;
    return s.substr(0, s.rfind('/'));
}

// Whether this process has path open.
bool HoldsOpen(const std::string& path) {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && path == target) found = true;
    }
    closedir(d);
    return found;
}
#endif

std::string Prefix(const std::string& module, const char* level, const char* caller) {
    DWORD session = 0;
    ProcessIdToSessionId(static_cast<DWORD>(_getpid()), &session);
    return "[PID:" + std::to_string(_getpid()) + "] [SessionID:" + std::to_string(session) +
           "] [ThreadID:" + std::to_string(GetCurrentThreadId()) + "] [" + module + "] [" + level + "] [" + caller +
           "] ";
}

class LogEntry : public ::testing::Test {
protected:
    void SetUp() override {
        strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, dir.Path().c_str());
        strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "entry");
        strcpy_s(g_LogSettings.LogModuleName, LOG_SETTING_CHARS, "mod");
    }
    std::string FileText() { return ReadWholeFile(dir.File("entry.01")); }

public:
    TempDir dir;
};

// Checks the file holds exactly one line: the timestamp, " : ", line, LF.
void ExpectOneFileLine(const std::string& text, const std::string& line) {
    static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} : )");
    ASSERT_TRUE(std::regex_search(text, stamp)) << text;
    EXPECT_EQ(line + kTextLineEnd, text.substr(26));
}

}  // namespace

TEST_F(LogEntry, WritesTheExactLineToBothOutputsDebuggerFirst) {
    DebugCapture capture;
    std::string fileAtDebugTime = "unset";
    struct Probe {
        LogEntry* self;
        std::string* seen;
    } probe{this, &fileAtDebugTime};
    WhSetDebugOutputListener(
        [](const char*, void* p) {
            auto* pr = static_cast<Probe*>(p);
            *pr->seen = ReadWholeFile(pr->self->dir.File("entry.01"));
        },
        &probe);
    CLogEx::Log("CPE_Infomation::Analysis", 3, LOG_ERROR, "Fail to %s, code : %d", "map", 5);
    WhSetDebugOutputListener(nullptr, nullptr);

    const std::string line = Prefix("mod", "ERROR", "CPE_Infomation::Analysis") + "Fail to map, code : 5";
    EXPECT_EQ("", fileAtDebugTime) << "the debugger line comes before the file line";
    ExpectOneFileLine(FileText(), line);
}

TEST_F(LogEntry, DebuggerCopyEndsWithLineFeed) {
    DebugCapture capture;
    CLogEx::Log("f", 1, LOG_ALERT, "x=%d", 7);
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_EQ(Prefix("mod", "ALERT", "f") + "x=7\n", capture.Lines()[0]);
    EXPECT_FALSE(FileExists(dir.File("entry.01"))) << "outputs 1 writes no file";
}

TEST_F(LogEntry, OutputsTwoWritesOnlyTheFile) {
    DebugCapture capture;
    CLogEx::Log("f", 2, LOG_INFO, "only file");
    EXPECT_TRUE(capture.Lines().empty());
    ExpectOneFileLine(FileText(), Prefix("mod", "INFO", "f") + "only file");
}

TEST_F(LogEntry, EveryLevelNameAppears) {
    DebugCapture capture;
    const char* names[] = {"DEBUG", "INFO", "NOTICE", "WARN", "ERROR", "CRIT", "ALERT"};
    for (int level = 0; level <= 6; ++level) CLogEx::Log("f", 1, level, "m");
    ASSERT_EQ(7u, capture.Lines().size());
    for (int level = 0; level <= 6; ++level)
        EXPECT_EQ(Prefix("mod", names[level], "f") + "m\n", capture.Lines()[level]);
}

TEST_F(LogEntry, RefusedCallsHaveNoEffect) {
    DebugCapture capture;
    struct Case {
        const char* caller;
        int outputs;
        int level;
        const char* format;
    } cases[] = {
        {"f", 3, 7, "m"}, {"f", 3, 10, "m"},    {"f", 3, -1, "m"},    {"f", 0, 1, "m"},
        {"f", 4, 1, "m"}, {nullptr, 3, 1, "m"}, {"f", 3, 1, nullptr},
    };
    // The formats are refused before use; a null one is the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    for (const Case& c : cases) CLogEx::Log(c.caller, c.outputs, c.level, c.format);
#pragma GCC diagnostic pop
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_FALSE(FileExists(dir.File("entry.01")));
    EXPECT_FALSE(FileExists(dir.Path() + "/whLog.01"));
}

TEST_F(LogEntry, LongMessagesAreCutAt1023And1022Characters) {
    DebugCapture capture;
    const std::string prefix = Prefix("mod", "INFO", "f");
    for (size_t total : {1021u, 1022u, 1023u, 1500u}) {
        capture.Clear();
        const std::string msg(total - prefix.size(), 'm');
        CLogEx::Log("f", 1, LOG_INFO, "%s", msg.c_str());
        ASSERT_EQ(1u, capture.Lines().size());
        const std::string dbg = capture.Lines()[0];
        const std::string line = (prefix + msg).substr(0, 1023);
        if (line.size() <= 1021) {
            EXPECT_EQ(line + "\n", dbg);
        } else {
            EXPECT_EQ(1022u, dbg.size()) << "line of " << total;
            EXPECT_EQ(line.substr(0, 1022), dbg);
        }
    }
}

TEST_F(LogEntry, AnOverlongPrefixIsCutAt1022) {
    DebugCapture capture;
    const std::string caller(1100, 'c');
    CLogEx::Log(caller.c_str(), 1, LOG_INFO, "message");
    ASSERT_EQ(1u, capture.Lines().size());
    // Prefix cut at 1022, one character of the message fits, then the copy
    // is cut at 1022 again.
    EXPECT_EQ(1022u, capture.Lines()[0].size());
    EXPECT_EQ(std::string::npos, capture.Lines()[0].find("message"));
}

TEST_F(LogEntry, AHostFolderWithAnEmptyModuleNameGivesEmptyBrackets) {
    g_LogSettings.LogModuleName[0] = '\0';
    DebugCapture capture;
    CLogEx::Log("f", 1, LOG_INFO, "m");
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_NE(std::string::npos, capture.Lines()[0].find("] [] [INFO] [f] m"));
    EXPECT_EQ(dir.Path(), g_LogSettings.LogFolder);
}

TEST(LogDefaults, NameFolderAndModuleComeFromTheExecutable) {
    // Set at load by the logger's constructor: the executable's base name.
    EXPECT_STREQ("wh_log_tests", g_LogSettings.LogName);
    // ... and the mutex formed from it then: this process holds its lock
    // file open, which a file left over from an earlier run would not show.
#if defined(_WIN32)
    EXPECT_TRUE(MutexExists("Global\\DERAZ_wh_log_tests_LOG_1"));
#else
    char lock[512] = {};
    ASSERT_TRUE(WhMutexLockFilePath("Global\\DERAZ_wh_log_tests_LOG_1", lock, sizeof lock));
    EXPECT_TRUE(HoldsOpen(lock)) << lock;
#endif

    g_LogSettings.LogFolder[0] = '\0';
    g_LogSettings.LogModuleName[0] = '\0';
    DebugCapture capture;
    CLogEx::Log("f", 1, LOG_INFO, "m");
    EXPECT_EQ(ExeFolder() + WH_PATH_SEP_STR "Logs", g_LogSettings.LogFolder);
    // The module name is the executable's file name, extension and all.
#if defined(_WIN32)
    EXPECT_STREQ("wh_log_tests.exe", g_LogSettings.LogModuleName);
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_NE(std::string::npos, capture.Lines()[0].find("[wh_log_tests.exe] [INFO]"));
    return;
#endif
    EXPECT_STREQ("wh_log_tests", g_LogSettings.LogModuleName);
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_NE(std::string::npos, capture.Lines()[0].find("[wh_log_tests] [INFO]"));
}

TEST(LogDefaults, AnEmptyFolderIsDefaultedAgainButTheHostModuleNameStays) {
    g_LogSettings.LogFolder[0] = '\0';
    strcpy_s(g_LogSettings.LogModuleName, LOG_SETTING_CHARS, "hostmod");
    DebugCapture capture;
    CLogEx::Log("f", 1, LOG_INFO, "m");
    EXPECT_EQ(ExeFolder() + WH_PATH_SEP_STR "Logs", g_LogSettings.LogFolder);
    EXPECT_STREQ("hostmod", g_LogSettings.LogModuleName);
}

TEST(LogDefaults, AnEmptyLogNameBecomesWhLogAndStays) {
    TempDir dir;
    strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, dir.Path().c_str());
    g_LogSettings.LogName[0] = '\0';
    CLogEx::Log("f", 2, LOG_INFO, "first");
    EXPECT_STREQ("whLog", g_LogSettings.LogName);
    CLogEx::Log("f", 2, LOG_INFO, "second");
    EXPECT_EQ(2u, SplitLines(ReadWholeFile(dir.File("whLog.01"))).size());
}

TEST(LogDefaults, ChangingTheNameMovesFileLinesButNotTheMutex) {
    TempDir dir;
    strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, dir.Path().c_str());
    strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "one");
    CLogEx::Log("f", 2, LOG_INFO, "a");
    strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "two");
    CLogEx::Log("f", 2, LOG_INFO, "b");
    EXPECT_EQ(1u, SplitLines(ReadWholeFile(dir.File("one.01"))).size());
    EXPECT_EQ(1u, SplitLines(ReadWholeFile(dir.File("two.01"))).size());
#if defined(_WIN32)
    EXPECT_FALSE(MutexExists("Global\\DERAZ_two_LOG_1"));
#else
    char lock[512] = {};
    ASSERT_TRUE(WhMutexLockFilePath("Global\\DERAZ_two_LOG_1", lock, sizeof lock));
    EXPECT_FALSE(HoldsOpen(lock));
    EXPECT_FALSE(FileExists(lock));
#endif
}
