// One table of tests for both logs, the library's (char) and the
// launcher's (WCHAR), linked into this one program: the entry's line, its
// cuts and refusals, the writer, the rotation, and what another account
// can put at the log's names. The launcher's log is linked where the build
// has it (not in the Windows library build, whose launcher has its own).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>

#include "OtherAccount.h"
#endif

#include <filesystem>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include "DebugCapture.h"
#include "LocalStamp.h"
#include "LogCore.h"
#include "LogEx.h"
#include "LogWriter.h"
#include "TempDir.h"
#include "whplatform/diagnostics.h"
#if defined(WH_TEST_LAUNCHER_LOG)
#include "LauncherLog.h"
#endif

// The formats are the tests' own, passed on: not literals here.
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

// The library's log.
struct LibraryLog {
    using Char = char;
    static std::string T(const std::string& s) { return s; }
    static LOG_SETTINGS& Settings() { return g_LogSettings; }
    static int Write(const Char* folder, const Char* line) { return write_log(folder, line); }
    static int Rotate(const Char* folder) { return rotate_log(folder); }
    static std::string Files(const std::string& folder) { return folder; }
    template <typename... Args>
    static void Log(const std::string& func, int outputs, int level, const std::string& format, Args... args) {
        CLogEx::Log(func.c_str(), outputs, level, format.c_str(), args...);
    }
};

#if defined(WH_TEST_LAUNCHER_LOG)
// The launcher's log: its files lie in "WHLog" of the folder.
struct LauncherLog {
    using Char = WCHAR;
    static std::wstring T(const std::string& s) { return std::wstring(s.begin(), s.end()); }
    static whlauncher::LOG_SETTINGS& Settings() { return whlauncher::g_LogSettings; }
    static int Write(const Char* folder, const Char* line) { return whlauncher::write_log(folder, line); }
    static int Rotate(const Char* folder) { return whlauncher::rotate_log(folder); }
    static std::string Files(const std::string& folder) { return folder + WH_PATH_SEP_STR "WHLog"; }
    template <typename... Args>
    static void Log(const std::string& func, int outputs, int level, const std::string& format, Args... args) {
        whlauncher::CLogEx::Log(T(func).c_str(), outputs, level, T(format).c_str(), args...);
    }
    // Built at start-up, as the launcher's is.
    static const bool kBuilt;
};
const bool LauncherLog::kBuilt = (whlauncher::InitGlobalLogEx(), true);
using LogWidths = ::testing::Types<LibraryLog, LauncherLog>;
#else
using LogWidths = ::testing::Types<LibraryLog>;
#endif

class WidthNames {
public:
    template <typename L>
    static std::string GetName(int) {
        return std::is_same<L, LibraryLog>::value ? "Library" : "Launcher";
    }
};

template <typename Log>
class BothLogs : public ::testing::Test {
protected:
    using Char = typename Log::Char;
    using String = std::basic_string<Char>;

    void SetUp() override {
        Set(Log::Settings().LogFolder, dir.Path());
        Set(Log::Settings().LogName, "lg");
        Set(Log::Settings().LogModuleName, "mod");
        std::filesystem::create_directories(Log::Files(dir.Path()));
    }
    static void Set(Char (&field)[LOG_SETTING_CHARS], const std::string& value) {
        const String v = Log::T(value);
        ASSERT_LT(v.size(), static_cast<size_t>(LOG_SETTING_CHARS));
        std::copy(v.begin(), v.end(), field);
        field[v.size()] = 0;
    }
    std::string Name(int n) const { return Log::Files(dir.Path()) + WH_PATH_SEP_STR "lg.0" + std::to_string(n); }
    std::string Current() const { return Name(1); }
    int Write(const std::string& line) { return Log::Write(Log::T(dir.Path()).c_str(), Log::T(line).c_str()); }
    int Rotate() { return Log::Rotate(Log::T(dir.Path()).c_str()); }
    static off_t SizeOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<off_t>(st.st_size) : -1;
    }
    // A sparse current file of exactly size bytes.
    void MakeCurrent(off_t size) {
        WriteWholeFile(Current(), "");
        ASSERT_EQ(0, truncate(Current().c_str(), size));
    }
    static std::string Prefix(const std::string& module, const char* level, const std::string& caller) {
        DWORD session = 0;
        ProcessIdToSessionId(static_cast<DWORD>(_getpid()), &session);
        return "[PID:" + std::to_string(_getpid()) + "] [SessionID:" + std::to_string(session) +
               "] [ThreadID:" + std::to_string(GetCurrentThreadId()) + "] [" + module + "] [" + level + "] [" + caller +
               "] ";
    }
    // The file holds exactly one line: the timestamp, " : ", line, line end.
    void ExpectOneFileLine(const std::string& line) {
        static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} : )");
        const std::string text = ReadWholeFile(Current());
        ASSERT_TRUE(std::regex_search(text, stamp)) << text;
        EXPECT_EQ(line + kTextLineEnd, text.substr(26));
    }
    TempDir dir;
};

}  // namespace

TYPED_TEST_SUITE(BothLogs, LogWidths, WidthNames);

TYPED_TEST(BothLogs, TheLineHasItsPrefixAndGoesToTheDebuggerFirst) {
    DebugCapture capture;
    std::string fileAtDebugTime = "unset";
    struct Probe {
        std::string path;
        std::string* seen;
    } probe{this->Current(), &fileAtDebugTime};
    WhSetDebugOutputListener(
        [](const char*, void* p) {
            auto* pr = static_cast<Probe*>(p);
            *pr->seen = FileExists(pr->path) ? ReadWholeFile(pr->path) : "";
        },
        &probe);
    TypeParam::Log("CPE_Infomation::Analysis", LOG_OUT_BOTH, LOG_ERROR, "Fail to %s, code : %d",
                   TypeParam::T("map").c_str(), 5);
    WhSetDebugOutputListener(nullptr, nullptr);
    EXPECT_EQ("", fileAtDebugTime) << "the debugger line comes before the file line";
    this->ExpectOneFileLine(this->Prefix("mod", "ERROR", "CPE_Infomation::Analysis") + "Fail to map, code : 5");
}

TYPED_TEST(BothLogs, EachOutputBitAndEveryLevelName) {
    DebugCapture capture;
    const char* names[] = {"DEBUG", "INFO", "NOTICE", "WARN", "ERROR", "CRIT", "ALERT"};
    for (int level = 0; level <= 6; ++level) TypeParam::Log("f", LOG_OUT_DEBUGGER, level, "m");
    ASSERT_EQ(7u, capture.Lines().size());
    for (int level = 0; level <= 6; ++level)
        EXPECT_EQ(this->Prefix("mod", names[level], "f") + "m\n", capture.Lines()[static_cast<size_t>(level)]);
    EXPECT_FALSE(FileExists(this->Current())) << "bit 0 writes no file";
    capture.Clear();
    TypeParam::Log("f", LOG_OUT_FILE, LOG_INFO, "only file");
    EXPECT_TRUE(capture.Lines().empty());
    this->ExpectOneFileLine(this->Prefix("mod", "INFO", "f") + "only file");
}

TYPED_TEST(BothLogs, RefusedCallsHaveNoEffect) {
    DebugCapture capture;
    using Char = typename TypeParam::Char;
    const auto f = TypeParam::T("f"), m = TypeParam::T("m");
    struct Case {
        const Char* caller;
        int outputs;
        int level;
        const Char* format;
    } cases[] = {
        {f.c_str(), 3, 7, m.c_str()}, {f.c_str(), 3, 10, m.c_str()}, {f.c_str(), 3, -1, m.c_str()},
        {f.c_str(), 0, 1, m.c_str()}, {f.c_str(), 4, 1, m.c_str()},  {nullptr, 3, 1, m.c_str()},
        {f.c_str(), 3, 1, nullptr},
    };
    // The formats are refused before use; a null one is the point.
    for (const Case& c : cases) {
        if constexpr (std::is_same<Char, char>::value) CLogEx::Log(c.caller, c.outputs, c.level, c.format);
#if defined(WH_TEST_LAUNCHER_LOG)
        else
            whlauncher::CLogEx::Log(c.caller, c.outputs, c.level, c.format);
#endif
    }
    EXPECT_TRUE(capture.Lines().empty());
    EXPECT_FALSE(FileExists(this->Current()));
    EXPECT_FALSE(FileExists(TypeParam::Files(this->dir.Path()) + WH_PATH_SEP_STR "whLog.01"));
}

// The line holds 1023 characters (code units), its debugger copy 1022 and
// no line feed from 1022 up; the file line is cut at 1022 in all.
TYPED_TEST(BothLogs, LongLinesAreCutAt1023And1022) {
    DebugCapture capture;
    const std::string prefix = this->Prefix("mod", "INFO", "f");
    for (size_t total : {1021u, 1022u, 1023u, 1500u}) {
        SCOPED_TRACE(total);
        capture.Clear();
        const std::string msg(total - prefix.size(), 'm');
        TypeParam::Log("f", LOG_OUT_DEBUGGER, LOG_INFO, "%s", TypeParam::T(msg).c_str());
        ASSERT_EQ(1u, capture.Lines().size());
        const std::string line = (prefix + msg).substr(0, 1023);
        EXPECT_EQ(line.size() <= 1021 ? line + "\n" : line.substr(0, 1022), capture.Lines()[0]);
    }
    TypeParam::Log("f", LOG_OUT_FILE, LOG_INFO, "%s", TypeParam::T(std::string(3000, 'a')).c_str());
    const std::string file = ReadWholeFile(this->Current());
    EXPECT_EQ(1022u, file.size());
    EXPECT_EQ('a', file.back());

    // A prefix over 1022 is cut there; one character of the message fits,
    // then the copy is cut at 1022 again.
    capture.Clear();
    TypeParam::Log(std::string(1100, 'c'), LOG_OUT_DEBUGGER, LOG_INFO, "message");
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_EQ(1022u, capture.Lines()[0].size());
    EXPECT_EQ(std::string::npos, capture.Lines()[0].find("message"));
}

// The control-byte rule covers the whole line: a module name, a caller's
// name or a message with a line break cannot start a line of its own.
TYPED_TEST(BothLogs, ControlCharactersAnywhereInTheLineBecomeQuestionMarks) {
    this->Set(TypeParam::Settings().LogModuleName, "mod\n2024-01-01 00:00:00:000 : [forged]\r");
    DebugCapture capture;
    TypeParam::Log("f\tg", LOG_OUT_BOTH, LOG_INFO, "%s",
                   TypeParam::T("a\nb\x7f"
                                "c")
                       .c_str());
    const std::string line = this->Prefix("mod?2024-01-01 00:00:00:000 : [forged]?", "INFO", "f?g") + "a?b?c";
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_EQ(line + "\n", capture.Lines()[0]);
    this->ExpectOneFileLine(line);
}

TYPED_TEST(BothLogs, AnEmptyOrNullLineOrANullFolderDoesNothing) {
    const std::string folder = this->dir.File("never");
    const auto f = TypeParam::T(folder);
    EXPECT_EQ(-1, TypeParam::Write(f.c_str(), TypeParam::T("").c_str()));
    EXPECT_EQ(-1, TypeParam::Write(f.c_str(), nullptr));
    EXPECT_EQ(-1, TypeParam::Write(nullptr, TypeParam::T("x").c_str()));
    EXPECT_FALSE(FileExists(folder));
}

// The library's log makes its folder's last level, the launcher's only its
// "WHLog" in the folder: a folder whose parent is missing gets no line.
TYPED_TEST(BothLogs, OnlyTheLastFolderLevelIsCreated) {
    const std::string absent = this->dir.File("absent");
    const std::string folder = absent + WH_PATH_SEP_STR "deeper";
    EXPECT_EQ(-1, TypeParam::Write(TypeParam::T(folder).c_str(), TypeParam::T("x").c_str()));
    EXPECT_FALSE(FileExists(absent));
    std::filesystem::remove_all(TypeParam::Files(this->dir.Path()));
    EXPECT_EQ(0, this->Write("one"));
    EXPECT_EQ(0, this->Write("two"));
    const auto lines = SplitLines(ReadWholeFile(this->Current()));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(" : one", lines[0].substr(23));
    EXPECT_EQ(" : two", lines[1].substr(23));
}

TYPED_TEST(BothLogs, TheStampIsTheLocalTimeOfTheWriteWithZeroPaddedFields) {
    for (int i = 0; i < 3; ++i) {
        const std::string before = LocalStampNow();
        ASSERT_EQ(0, this->Write("now"));
        const std::string after = LocalStampNow();
        const auto lines = SplitLines(ReadWholeFile(this->Current()));
        ASSERT_EQ(static_cast<size_t>(i + 1), lines.size());
        const std::string stamp = lines.back().substr(0, 23);
        EXPECT_LE(before, stamp);
        EXPECT_LE(stamp, after);
        usleep(137000);  // another second and millisecond for the next line
    }
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 9;
    t.wHour = 7;
    t.wMinute = 5;
    t.wSecond = 3;
    t.wMilliseconds = 42;
    typename TypeParam::Char out[40];
    whlog::FormatTimestamp(t, out, 40);
    EXPECT_EQ(TypeParam::T("2024-03-09 07:05:03:042"), out);
}

TYPED_TEST(BothLogs, LinesUpTo995CharactersKeepTheirLineFeed) {
    const std::string l995(995, 'a'), l996(996, 'b');
    ASSERT_EQ(0, this->Write(l995));
    ASSERT_EQ(0, this->Write(l996));
    ASSERT_EQ(0, this->Write("next"));
    const auto lines = SplitLines(ReadWholeFile(this->Current()));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(26u + 995, lines[0].size());  // stamp, " : ", line, then its line end
    // 26 + 996 characters fill the 1022 exactly: the line end is lost and
    // "next" continues on the same line of the file.
    EXPECT_EQ(l996, lines[1].substr(26, 996));
    EXPECT_EQ(" : next", lines[1].substr(1022 + 23));
}

TYPED_TEST(BothLogs, AnEmptyLogNameBecomesWhLogAndStays) {
    TypeParam::Settings().LogName[0] = 0;
    ASSERT_EQ(0, this->Write("first"));
    EXPECT_EQ(TypeParam::T("whLog"), TypeParam::Settings().LogName);
    ASSERT_EQ(0, this->Write("second"));
    EXPECT_EQ(2u, SplitLines(ReadWholeFile(TypeParam::Files(this->dir.Path()) + WH_PATH_SEP_STR "whLog.01")).size());
}

TYPED_TEST(BothLogs, ExactlyFiveMillionBytesIsNotRotatedOneMoreIs) {
    this->MakeCurrent(5000000);
    ASSERT_EQ(0, this->Write("line"));
    EXPECT_FALSE(FileExists(this->Name(2)));
    const off_t grown = this->SizeOf(this->Current());
    EXPECT_GT(grown, 5000000);
    ASSERT_EQ(0, this->Write("rotated"));
    EXPECT_EQ(grown, this->SizeOf(this->Name(2)));
    const auto lines = SplitLines(ReadWholeFile(this->Current()));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(" : rotated", lines[0].substr(23));
}

// Which numbered files exist before and after one write that finds the
// current file over the limit; each holds its own number as text, so that
// the moves can be followed.
TYPED_TEST(BothLogs, TheSetShiftsUpSkippingGapsAndTheOldestGoes) {
    const struct {
        std::vector<int> present;
        std::vector<std::pair<int, int>> expected;  // file -> former number
    } cases[] = {
        {{1, 2, 3, 4, 5}, {{2, 1}, {3, 2}, {4, 3}, {5, 4}}},
        {{1, 3}, {{2, 1}, {4, 3}}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(TypeParam::Files(this->dir.Path()));
        std::filesystem::create_directories(TypeParam::Files(this->dir.Path()));
        for (int n : c.present) WriteWholeFile(this->Name(n), "file" + std::to_string(n));
        ASSERT_EQ(0, truncate(this->Name(1).c_str(), 5000001));
        ASSERT_EQ(0, this->Write("fresh"));
        EXPECT_NE(std::string::npos, ReadWholeFile(this->Current()).find(std::string(" : fresh") + kTextLineEnd));
        EXPECT_EQ(std::string::npos, ReadWholeFile(this->Current()).find("file"));
        for (int n = 2; n <= 6; ++n) {
            int from = 0;
            for (const auto& e : c.expected)
                if (e.first == n) from = e.second;
            if (from == 0)
                EXPECT_FALSE(FileExists(this->Name(n))) << n;
            else
                EXPECT_EQ(0u, ReadWholeFile(this->Name(n)).rfind("file" + std::to_string(from), 0)) << n;
        }
    }
}

TYPED_TEST(BothLogs, AFailingRenameEndsTheShiftAndOverwritesNothing) {
    // An oldest "file" that cannot be deleted: a folder with something in
    // it. With .03 missing, only the end of the shift keeps .02 and .01
    // from moving up into the gap.
    ASSERT_TRUE(std::filesystem::create_directory(this->Name(5)));
    WriteWholeFile(this->Name(5) + WH_PATH_SEP_STR "inside", "x");
    for (const auto& present : {std::vector<int>{1, 2, 3, 4}, std::vector<int>{1, 2, 4}}) {
        for (int n = 1; n <= 4; ++n) std::filesystem::remove(this->Name(n));
        for (int n : present) WriteWholeFile(this->Name(n), "file" + std::to_string(n));
        EXPECT_EQ(-1, this->Rotate());
        for (int n : present) EXPECT_EQ("file" + std::to_string(n), ReadWholeFile(this->Name(n))) << n;
        EXPECT_EQ(present.size() == 4, FileExists(this->Name(3)));
    }
    EXPECT_EQ("x", ReadWholeFile(this->Name(5) + WH_PATH_SEP_STR "inside"));

    // Through the writer: the current file keeps growing, and each write
    // tries again.
    ASSERT_EQ(0, truncate(this->Name(1).c_str(), 5000001));
    ASSERT_EQ(0, this->Write("still here"));
    ASSERT_EQ(0, this->Write("and here"));
    EXPECT_GT(this->SizeOf(this->Name(1)), 5000001);
    EXPECT_EQ("file4", ReadWholeFile(this->Name(4)));
}

TYPED_TEST(BothLogs, RotateRefusesANullOrEmptyFolder) {
    EXPECT_EQ(-1, TypeParam::Rotate(nullptr));
    EXPECT_EQ(-1, TypeParam::Rotate(TypeParam::T("").c_str()));
}

// Only a plain file takes the line: a folder, a link (followed nowhere) or
// a FIFO at the current name fails the open, and the write returns.
TYPED_TEST(BothLogs, ACurrentNameThatIsNotAPlainFileGetsNoLine) {
    const std::string target = this->dir.File("target");
    WriteWholeFile(target, "kept");
    ASSERT_TRUE(std::filesystem::create_directory(this->Current()));
    EXPECT_EQ(-1, this->Write("line"));
    std::filesystem::remove(this->Current());
    if (SymbolicLinksWork(this->dir.Path())) {
        std::string why;
        ASSERT_TRUE(MakeSymbolicLink(target, this->Current(), why)) << why;
        EXPECT_EQ(-1, this->Write("line"));
        std::filesystem::remove(this->Current());
    }
#if !defined(_WIN32)
    ASSERT_EQ(0, mkfifo(this->Current().c_str(), 0600));
    EXPECT_EQ(-1, this->Write("line"));
#endif
    EXPECT_EQ("kept", ReadWholeFile(target));
}

#if !defined(_WIN32)
namespace {

// A log folder that every account may write into, and a folder of the
// host's own for the files a link may name.
template <typename Log>
struct SharedFolder {
    explicit SharedFolder(const TempDir& dir)
        : folder(dir.File("shared")), files(Log::Files(folder)), host(dir.File("host")) {
        EXPECT_EQ(0, chmod(dir.Path().c_str(), 0755));
        for (const std::string& d : {folder, files}) {
            mkdir(d.c_str(), 0777);
            EXPECT_EQ(0, chmod(d.c_str(), 0777));
        }
        EXPECT_EQ(0, mkdir(host.c_str(), 0700));
    }
    std::string Name(int n) const { return files + "/lg.0" + std::to_string(n); }
    int Write(const std::string& line) const { return Log::Write(Log::T(folder).c_str(), Log::T(line).c_str()); }
    void Clear() const {
        for (const auto& e : std::filesystem::directory_iterator(files)) std::filesystem::remove_all(e.path());
    }
    std::string folder, files, host;
};

bool IsLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Another account that may write into the log folder plants links and a
// file of its own at the log's names: the host writes through none, and no
// file of the host's is renamed or deleted through a link.
TYPED_TEST(BothLogs, AnotherAccountsLinksAndFilesAreNotWrittenThrough) {
    if (!CanActAsOtherAccount()) GTEST_SKIP() << "needs root and setpriv to act as a second account";
    const SharedFolder<TypeParam> f(this->dir);
    const std::string secret = f.host + "/secret", created = f.host + "/created";
    WriteWholeFile(secret, "secret\n");
    ASSERT_EQ(0, chmod(secret.c_str(), 0600));

    const struct {
        const char* what;
        std::string plant;
        const char* left;  // what the other account's file holds after
    } refused[] = {
        {"a link at the current name to a file of the host's", "ln -s " + secret + " " + f.Name(1), nullptr},
        {"a link at the current name to a name the host may create", "ln -s " + created + " " + f.Name(1), nullptr},
        {"a file of the other account's at the current name", "echo theirs > " + f.Name(1), "theirs\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        f.Clear();
        ASSERT_EQ(0, RunAsOtherAccount(c.plant));
        EXPECT_EQ(-1, f.Write("scanned /home/user/a.exe"));
        EXPECT_EQ("secret\n", ReadWholeFile(secret));
        EXPECT_FALSE(FileExists(created));
        if (c.left != nullptr)
            EXPECT_EQ(c.left, ReadWholeFile(f.Name(1)));
        else
            EXPECT_TRUE(IsLink(f.Name(1)));
    }

    SCOPED_TRACE("links at the older names during a rotation");
    f.Clear();
    WriteWholeFile(f.host + "/old3", "three");
    WriteWholeFile(f.host + "/old5", "five");
    ASSERT_EQ(
        0, RunAsOtherAccount("ln -s " + f.host + "/old5 " + f.Name(5) + " && ln -s " + f.host + "/old3 " + f.Name(3)));
    WriteWholeFile(f.Name(1), "");
    ASSERT_EQ(0, truncate(f.Name(1).c_str(), 5000001));
    EXPECT_EQ(0, f.Write("fresh"));
    EXPECT_EQ("three", ReadWholeFile(f.host + "/old3"));
    EXPECT_EQ("five", ReadWholeFile(f.host + "/old5"));
    EXPECT_TRUE(IsLink(f.Name(4)));
    EXPECT_FALSE(FileExists(f.Name(5)) || IsLink(f.Name(5)));
    EXPECT_NE(std::string::npos, ReadWholeFile(f.Name(1)).find(" : fresh\n"));
}

// ... or a FIFO that it holds open and full: the write returns at once,
// without its line.
TYPED_TEST(BothLogs, AnotherAccountsFullFifoDoesNotStopTheWrite) {
    if (!CanActAsOtherAccount()) GTEST_SKIP() << "needs root and setpriv to act as a second account";
    const SharedFolder<TypeParam> f(this->dir);
    const std::string fifo = f.Name(1);
    const pid_t holder = StartAsOtherAccount(
        {"/bin/sh", "-c", "mkfifo -m 622 " + fifo + " && exec 3<>" + fifo + " && exec cat /dev/zero >&3"});
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(WaitUntilBlockedIn(holder, SYS_write, -2)) << "the other account did not fill its FIFO";

    EXPECT_EQ(0, InChild([&] { return f.Write("scanned /home/user/a.exe") == -1 ? 0 : 1; }))
        << "1: written into the FIFO; 142: hung in its write";
    // Nothing but the other account's zeros came through it.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string got;
    char buf[65536];
    for (ssize_t n; got.size() < 4 * sizeof buf && (n = read(reader, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    close(reader);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(std::string::npos, got.find_first_not_of('\0'));
    kill(holder, SIGKILL);
    WaitExit(holder);
}
#endif
