/*
 * Checks how the library logger's entry point, CLogEx::Log, uses and fills the process-wide
 * g_LogSettings. The fixture points the folder, name and module at a scratch folder before each
 * test. The LogDefaults tests blank single fields and log once, to see what the logger puts back
 * and what it leaves alone. The settings persist from one test to the next, so each test sets
 * every field it relies on. The helpers find the executable's folder and, on POSIX, tell whether
 * this process holds a given file open.
 */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <dirent.h>
#include <unistd.h>
#endif

#include <string>

#include "DebugCapture.h"
#include "LogEx.h"
#include "LogWriter.h"
#include "TempDir.h"
#include "whplatform/diagnostics.h"

namespace {

#if defined(_WIN32)
std::string ExeFolder() {
    char exe[MAX_PATH] = {};
    // The buffer is zeroed first, so a path that fills it is still terminated.
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string s = exe;
    // Cutting at the last separator leaves the folder, e.g. "C:\t\wh_log_tests.exe" gives "C:\t".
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
    // Reading at most size-1 bytes into the zeroed buffer keeps the result terminated, since
    // readlink adds no terminator.
    readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string s = exe;
    return s.substr(0, s.rfind('/'));
}

// Whether this process has path open.
bool HoldsOpen(const std::string& path) {
    // Each entry of /proc/self/fd links to what that descriptor has open; entries that are not
    // links fail readlink and are skipped.
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        // Zeroed on every pass, because readlink leaves a shorter target unterminated.
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && path == target) found = true;
    }
    closedir(d);
    return found;
}
#endif

class LogEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // strcpy_s is bounded by the fields' LOG_SETTING_CHARS size.
        strcpy_s(g_LogSettings.LogFolder, LOG_SETTING_CHARS, dir.Path().c_str());
        strcpy_s(g_LogSettings.LogName, LOG_SETTING_CHARS, "entry");
        strcpy_s(g_LogSettings.LogModuleName, LOG_SETTING_CHARS, "mod");
    }

public:
    TempDir dir;
};

}  // namespace

TEST_F(LogEntry, AHostFolderWithAnEmptyModuleNameGivesEmptyBrackets) {
    g_LogSettings.LogModuleName[0] = '\0';
    DebugCapture capture;
    CLogEx::Log("f", 1, LOG_INFO, "m");
    ASSERT_EQ(1u, capture.Lines().size());
    // The folder the host set is left as it was, while the empty module name is kept and shows as
    // "[]".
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

    // Clearing both fields makes the next Log fill them in from the executable: the folder becomes
    // its folder plus "Logs".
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
    // Returning here keeps the POSIX expectations below, with no extension, from running on
    // Windows.
    return;
#endif
    EXPECT_STREQ("wh_log_tests", g_LogSettings.LogModuleName);
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_NE(std::string::npos, capture.Lines()[0].find("[wh_log_tests] [INFO]"));
}

TEST(LogDefaults, AnEmptyFolderIsDefaultedAgainButTheHostModuleNameStays) {
    g_LogSettings.LogFolder[0] = '\0';
    // A module name the host set survives the call, even though the empty folder is filled in
    // again.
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
    // Two lines in whLog.01 show that the second call keeps the default name.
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
    // The mutex is named once, at load, from the first name, so renaming the log creates no mutex
    // for "two".
    EXPECT_FALSE(MutexExists("Global\\DERAZ_two_LOG_1"));
#else
    char lock[512] = {};
    ASSERT_TRUE(WhMutexLockFilePath("Global\\DERAZ_two_LOG_1", lock, sizeof lock));
    EXPECT_FALSE(HoldsOpen(lock));
    EXPECT_FALSE(FileExists(lock));
#endif
}

TEST(LogWriter, FormatMaxPathCutsAt259Characters) {
    char buf[MAX_PATH + 8];
    // Filling with '#' shows any byte past the cut that the format touched.
    memset(buf, '#', sizeof buf);
    const std::string longName(400, 'n');
    FormatMaxPath(buf, "Global\\DERAZ_%s_LOG_1", longName.c_str());
    // The 400-character name forces the cut: 259 characters and a terminator, with the byte at
    // MAX_PATH left as '#'.
    EXPECT_EQ(259u, strlen(buf));
    EXPECT_EQ('#', buf[MAX_PATH]);
}
