// The launcher's wide-character log, called in process: line format,
// cuts, refusals, the module-name output rule, the writer and rotation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "../log/ForeignLogFiles.h"
#include "DebugCapture.h"
#include "LocalStamp.h"
#include "LogEx.h"
#include "LogWriter.h"
#include "TempDir.h"

namespace {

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

const char kStamp[] = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} : )";

TEST_F(LauncherLog, LineHasThePrefixAndWideArgumentsInBothOutputs) {
    DebugCapture capture;
    CLogEx::Log(L"wWinMain", LOG_OUT_BOTH, LOG_ALERT, L"v %s n %d", L"10.0", 42);
    const std::string line = "[PID:" + std::to_string(getpid()) + "] [SessionID:" + std::to_string(getsid(0)) +
                             "] [ThreadID:" + std::to_string(gettid()) + "] [mod.exe] [ALERT] [wWinMain] v 10.0 n 42";
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_EQ(line + "\n", capture.Lines()[0]);
    const std::string file = ReadWholeFile(Current());
    EXPECT_TRUE(std::regex_match(
        file, std::regex(std::string(kStamp) + std::regex_replace(line, std::regex(R"([\[\].])"), R"(\$&)") + "\n")))
        << file;
}

TEST_F(LauncherLog, NonAsciiTextReachesTheDebuggerAsUtf8) {
    DebugCapture capture;
    CLogEx::Log(L"f", LOG_OUT_DEBUGGER, LOG_INFO, L"%s", L"caf\u00e9 \u4e2d");
    ASSERT_EQ(1u, capture.Lines().size());
    const std::string got = capture.Lines()[0];
    EXPECT_EQ("caf\xc3\xa9 \xe4\xb8\xad\n", got.substr(got.size() - 10));
}

TEST_F(LauncherLog, LongMessageIsCutInCodeUnits) {
    DebugCapture capture;
    CLogEx::Log(L"f", LOG_OUT_BOTH, LOG_INFO, L"%s", std::wstring(3000, L'a').c_str());
    // The line holds 1023 code units; its debugger copy 1022 and no line
    // feed; the file line 1022 in all with the stamp, no line feed.
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_EQ(1022u, capture.Lines()[0].size());
    EXPECT_EQ('a', capture.Lines()[0].back());
    const std::string file = ReadWholeFile(Current());
    EXPECT_EQ(1022u, file.size());
    EXPECT_EQ('a', file.back());
}

TEST_F(LauncherLog, RefusedCallsGiveNoOutput) {
    DebugCapture capture;
    struct Case {
        const WCHAR* func;
        int outputs;
        int level;
        const WCHAR* format;
    } cases[] = {{L"f", 3, 7, L"x"}, {L"f", 3, 10, L"x"},   {L"f", 3, -1, L"x"},  {L"f", 0, 1, L"x"},
                 {L"f", 4, 1, L"x"}, {nullptr, 3, 1, L"x"}, {L"f", 3, 1, nullptr}};
    for (const Case& c : cases) CLogEx::Log(c.func, c.outputs, c.level, c.format);
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_FALSE(IsDir(m_dir.File("WHLog")));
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

TEST_F(LauncherLog, WriterRefusesMissingArgumentsAndAMissingFolder) {
    EXPECT_EQ(-1, write_log(nullptr, L"x"));
    EXPECT_EQ(-1, write_log(g_LogSettings.LogFolder, nullptr));
    EXPECT_EQ(-1, write_log(g_LogSettings.LogFolder, L""));
    EXPECT_FALSE(IsDir(m_dir.File("WHLog")));
    // Only the subfolder is created; the log folder itself must exist.
    EXPECT_EQ(-1, write_log(Wide(m_dir.File("absent")).c_str(), L"x"));
    EXPECT_FALSE(IsDir(m_dir.File("absent")));
}

TEST_F(LauncherLog, TheStampIsTheLocalTimeOfTheWrite) {
    for (int i = 0; i < 3; ++i) {
        const std::string before = LocalStampNow();
        ASSERT_EQ(0, write_log(g_LogSettings.LogFolder, L"now"));
        const std::string after = LocalStampNow();
        const auto lines = SplitLines(ReadWholeFile(Current()));
        ASSERT_EQ(static_cast<size_t>(i + 1), lines.size());
        const std::string stamp = lines.back().substr(0, 23);
        EXPECT_LE(before, stamp);
        EXPECT_LE(stamp, after);
        usleep(137000);  // another second and millisecond for the next line
    }
}

TEST_F(LauncherLog, FileLineKeepsItsLineFeedUpTo995CodeUnits) {
    for (size_t n : {995u, 996u}) {
        ::unlink(Current().c_str());
        ASSERT_EQ(0, write_log(g_LogSettings.LogFolder, std::wstring(n, L'b').c_str()));
        const std::string file = ReadWholeFile(Current());
        if (n == 995) {
            EXPECT_EQ(23u + 3 + 995 + 1, file.size());
            EXPECT_EQ('\n', file.back());
        } else {
            EXPECT_EQ(1022u, file.size());
            EXPECT_EQ('b', file.back());
        }
    }
}

TEST_F(LauncherLog, EmptyLogNameBecomesWhLog) {
    g_LogSettings.LogName[0] = L'\0';
    ASSERT_EQ(0, write_log(g_LogSettings.LogFolder, L"x"));
    EXPECT_TRUE(FileExists(m_dir.File("WHLog/whLog.01")));
    EXPECT_STREQ(L"whLog", g_LogSettings.LogName);
}

// Which numbered files exist before and after one write that finds the
// current file over the limit; each file holds its own number as text so
// that the moves can be followed.
TEST_F(LauncherLog, RotationShiftsTheSetAndSkipsGaps) {
    struct Case {
        std::vector<int> present;
        std::vector<std::pair<int, int>> expected;  // file -> former number
    } cases[] = {
        {{1, 2, 3, 4, 5}, {{2, 1}, {3, 2}, {4, 3}, {5, 4}}},
        {{1, 3}, {{2, 1}, {4, 3}}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(m_dir.File("WHLog"));
        std::filesystem::create_directory(m_dir.File("WHLog"));
        for (int n : c.present) {
            std::string body = "file" + std::to_string(n);
            if (n == 1) body.resize(5000001, '.');
            WriteWholeFile(m_dir.File("WHLog/lg.0" + std::to_string(n)), body);
        }
        ASSERT_EQ(0, write_log(g_LogSettings.LogFolder, L"fresh"));
        const std::string current = ReadWholeFile(Current());
        EXPECT_NE(std::string::npos, current.find(" : fresh\n"));
        EXPECT_EQ(std::string::npos, current.find("file"));
        for (int n = 2; n <= 5; ++n) {
            const std::string path = m_dir.File("WHLog/lg.0" + std::to_string(n));
            int from = 0;
            for (auto& e : c.expected)
                if (e.first == n) from = e.second;
            if (from == 0) {
                EXPECT_FALSE(FileExists(path)) << n;
            } else {
                EXPECT_EQ(0u, ReadWholeFile(path).rfind("file" + std::to_string(from), 0)) << n;
            }
        }
    }
}

TEST_F(LauncherLog, AFailingRenameLeavesTheFilesBelowItWhereTheyAre) {
    // .04 cannot move onto the folder .05; below it .03 is missing, so only
    // the end of the shift keeps .02 and .01 from moving up into the gap.
    const auto name = [&](int n) { return m_dir.File("WHLog/lg.0" + std::to_string(n)); };
    std::filesystem::create_directories(name(5));
    WriteWholeFile(name(5) + "/inside", "x");
    for (int n : {1, 2, 4}) WriteWholeFile(name(n), "file" + std::to_string(n));
    EXPECT_EQ(-1, rotate_log(g_LogSettings.LogFolder));
    for (int n : {1, 2, 4}) EXPECT_EQ("file" + std::to_string(n), ReadWholeFile(name(n))) << n;
    EXPECT_FALSE(FileExists(name(3)));
    EXPECT_EQ("x", ReadWholeFile(name(5) + "/inside"));
}

TEST_F(LauncherLog, CurrentFileOfExactlyTheLimitIsNotRotated) {
    std::filesystem::create_directory(m_dir.File("WHLog"));
    WriteWholeFile(Current(), std::string(5000000, '.'));
    ASSERT_EQ(0, write_log(g_LogSettings.LogFolder, L"x"));
    EXPECT_FALSE(FileExists(m_dir.File("WHLog/lg.02")));
    EXPECT_GT(ReadWholeFile(Current()).size(), 5000000u);
}

struct LauncherLogWriter {
    static void SetName(const char* name) { wcscpy(g_LogSettings.LogName, Wide(name).c_str()); }
    static int Write(const std::string& folder, const char* line) {
        return write_log(Wide(folder).c_str(), Wide(line).c_str());
    }
    static std::string Files(const std::string& folder) { return folder + "/WHLog"; }
};

// Another account that may write into the log folder plants links and
// files of its own at the log's names, or a FIFO it holds open and full:
// the launcher writes through none, and its write returns.
TEST(LauncherForeignLogFiles, AnotherAccountsLinksAndFilesAreNotWrittenThrough) {
    if (!CanActAsOtherAccount()) GTEST_SKIP() << "needs root and setpriv to act as a second account";
    foreign_log_files::ExpectLinksAndForeignFilesAreNotWrittenThrough<LauncherLogWriter>();
}

TEST(LauncherForeignLogFiles, AnotherAccountsFullFifoDoesNotStopTheWrite) {
    if (!CanActAsOtherAccount()) GTEST_SKIP() << "needs root and setpriv to act as a second account";
    foreign_log_files::ExpectAFullFifoDoesNotStopTheWrite<LauncherLogWriter>();
}

TEST_F(LauncherLog, RotateNeedsAFolder) {
    EXPECT_EQ(-1, rotate_log(nullptr));
    EXPECT_EQ(-1, rotate_log(L""));
}

}  // namespace
