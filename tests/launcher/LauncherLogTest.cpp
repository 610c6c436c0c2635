// What only the launcher's log does, in the program that links it beside
// the library's (what both do is the table of LogWidthsTest.cpp): wide
// text to the debugger, the ShellExe rule, its own name and mutex.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "DebugCapture.h"
#include "LauncherLog.h"
#include "LogEx.h"
#include "TempDir.h"
#include "whplatform/diagnostics.h"

namespace {

using whlauncher::CLogEx;
using whlauncher::g_LogSettings;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool IsDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class LauncherLog : public ::testing::Test {
protected:
    void SetUp() override {
        wcscpy(g_LogSettings.LogFolder, Wide(m_dir.Path()).c_str());
        wcscpy(g_LogSettings.LogModuleName, L"mod.exe");
        wcscpy(g_LogSettings.LogName, L"lg");
    }
    std::string Current() const { return m_dir.File("WHLog/lg.01"); }
    TempDir m_dir;
};

TEST_F(LauncherLog, NonAsciiTextReachesTheDebuggerAsUtf8) {
    DebugCapture capture;
    CLogEx::Log(L"f", LOG_OUT_DEBUGGER, LOG_INFO, L"%s", L"caf\u00e9 \u4e2d");
    ASSERT_EQ(1u, capture.Lines().size());
    const std::string got = capture.Lines()[0];
    EXPECT_EQ("caf\xc3\xa9 \xe4\xb8\xad\n", got.substr(got.size() - 10));
}

TEST_F(LauncherLog, ShellExeModuleGetsTheFixedDebuggerTextInsteadOfTheFile) {
    const std::string fixed =
        "Shellexe log is returned in write_log because explorer.exe occur the crash at _locking API in win 8";
    wcscpy(g_LogSettings.LogModuleName, L"MyShellExeHook.dll");
    DebugCapture capture;
    CLogEx::Log(L"f", LOG_OUT_BOTH, LOG_INFO, L"both");
    CLogEx::Log(L"f", LOG_OUT_FILE, LOG_INFO, L"file only");
    CLogEx::Log(L"f", LOG_OUT_DEBUGGER, LOG_INFO, L"debugger only");
    const auto lines = capture.Lines();
    ASSERT_EQ(4u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("both\n"));
    EXPECT_EQ(fixed, lines[1]);
    EXPECT_EQ(fixed, lines[2]);
    EXPECT_NE(std::string::npos, lines[3].find("debugger only\n"));
    EXPECT_FALSE(IsDir(m_dir.File("WHLog")));
}

// Built at start-up beside the library's logger: the same base name, the
// launcher's own mutex, and both lock files held open by this process.
TEST(LauncherLogName, ComesFromTheExecutableBesideTheLibrarysLog) {
    EXPECT_STREQ(L"wh_log_tests", g_LogSettings.LogName);
    EXPECT_STREQ("wh_log_tests", ::g_LogSettings.LogName);
    for (const char* name : {"Global\\WH100_wh_log_tests_LOG_1", "Global\\DERAZ_wh_log_tests_LOG_1"}) {
        char lock[512] = {};
        ASSERT_TRUE(WhMutexLockFilePath(name, lock, sizeof lock));
        bool held = false;
        DIR* d = opendir("/proc/self/fd");
        ASSERT_NE(nullptr, d);
        while (dirent* e = readdir(d)) {
            char target[4096] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(lock) == target) held = true;
        }
        closedir(d);
        EXPECT_TRUE(held) << lock;
    }
}

}  // namespace
