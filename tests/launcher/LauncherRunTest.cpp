// The real launcher process, run from copies under the names that its log
// rules know, with and without the real tray program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

// The parent's environment, which is the base of each child's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The version the launcher writes in its start and end lines.
const std::string kVersion = "10.0.23313.1001";

struct Child {
    // -1 until spawned. TearDown signals only a pid above 0.
    pid_t pid = -1;
    FILE* out = nullptr;  // its standard output, when piped
};

// Starts program with extra environment entries; standard output piped
// when asked, standard error into errFile when given.
Child Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
            bool pipeOut, const std::string& errFile = "") {
    // Copies the environment, dropping each entry whose name up to and including '=' matches one
    // in env, then appends env. So "XDG_RUNTIME_DIR=/t" replaces an inherited XDG_RUNTIME_DIR but
    // not XDG_RUNTIME_DIR2.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : env)
            if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
        if (!replaced) envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    // These pointers point into envStrings and argStrings, which outlive the posix_spawn call.
    for (auto& s : envStrings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    // In the child, the write end becomes fd 1 and both pipe fds are closed, leaving fd 1 its only
    // copy. The parent closes its write end after spawning, so reading sees end of file once the
    // child exits.
    if (pipeOut) {
        EXPECT_EQ(0, pipe(fds));
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    }
    if (!errFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child c;
    // posix_spawn takes program as a path and does no PATH search.
    EXPECT_EQ(0, posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    if (pipeOut) {
        close(fds[1]);
        c.out = fdopen(fds[0], "r");
    }
    return c;
}

int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // Returns the exit code, or 128 plus the signal number as shells do: a SIGTERM (15) gives 143.
    // Returns -1 if waitpid fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One line of the child's output; empty when none comes within a minute,
// so that a tray that never hears from the launcher fails the test
// instead of hanging it.
std::string ReadLine(FILE* f) {
    pollfd p{fileno(f), POLLIN, 0};
    // 60000 ms is the minute. A timeout or a poll error returns an empty line, which fails the
    // caller's comparison.
    if (poll(&p, 1, 60000) != 1) return "";
    char buf[512];
    if (fgets(buf, sizeof buf, f) == nullptr) return "";
    return buf;
}

// A copy of the launcher at dir/name, so that its log lies in the test's
// folder and its module name is the one the case needs.
std::string Install(const std::string& dir, const std::string& name) {
    fs::create_directories(dir);
    const std::string path = dir + "/" + name;
    fs::copy_file(WH_LAUNCHER_EXE, path, fs::copy_options::overwrite_existing);
    // owner_all gives the owner read, write and execute, so the copy can be run.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Backslash-escapes brackets, parentheses, dot, star, plus and question mark. For example,
// "scan.host.exe" becomes "scan\.host\.exe" and matches literally.
std::string Quote(const std::string& s) { return std::regex_replace(s, std::regex(R"([\[\]().*+?])"), R"(\$&)"); }

// The file lines a run of pid wrote under module name, in order.
std::vector<std::string> RunLines(const std::string& file, pid_t pid, const std::string& module) {
    // Each line must carry this run's pid as both PID and ThreadID, which holds for a process's
    // main thread on Linux. It must also carry the module name in brackets and the wWinMain tag;
    // the message after them is captured.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3} : \[PID:)" + std::to_string(pid) +
                          R"(\] \[SessionID:\d+\] \[ThreadID:)" + std::to_string(pid) + R"(\] \[)" + Quote(module) +
                          R"(\] \[INFO\] \[wWinMain\] (.*))");
    std::vector<std::string> messages;
    for (const std::string& l : SplitLines(ReadWholeFile(file))) {
        std::smatch m;
        if (std::regex_match(l, m, line)) {
            messages.push_back(m[1]);
        } else {
            // A line from another run or another writer fails the test, so each case needs a log
            // file of its own.
            ADD_FAILURE() << "unexpected line: " << l;
        }
    }
    return messages;
}

class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The runtime folder is made owner-only, as XDG_RUNTIME_DIR must be. The log mutexes' lock
        // files live there.
        fs::create_directory(m_runtime.Path() + "/run");
        fs::permissions(m_runtime.Path() + "/run", fs::perms::owner_all);
        // XDG_CONFIG_HOME points into the test folder, where some module names put their log.
        m_env = {"XDG_RUNTIME_DIR=" + m_runtime.Path() + "/run", "XDG_CONFIG_HOME=" + m_dir.File("config")};
    }
    void TearDown() override {
        // Signals the tray, reaps it and closes its pipe. The loops also call this between answers
        // and then reset m_tray, so the final call does not signal an old pid.
        if (m_tray.pid > 0) {
            kill(m_tray.pid, SIGTERM);
            Wait(m_tray.pid);
            fclose(m_tray.out);
        }
    }
    void StartTray(long long answer) {
        m_tray = Start(WH_TRAY_EXE, {"--answer", std::to_string(answer)}, m_env, true);
        // The tray's first line must start with "ready ". rfind at position 0 checks only that
        // prefix.
        ASSERT_EQ(0u, ReadLine(m_tray.out).rfind("ready ", 0));
    }
    int Run(const std::string& exe, pid_t* pid = nullptr, const std::string& errFile = "",
            std::vector<std::string> extraEnv = {}) {
        std::vector<std::string> env = m_env;
        // Extra entries come after the fixture's, and Start drops inherited entries with the same
        // names.
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        Child c = Start(exe, {}, env, false, errFile);
        if (pid) *pid = c.pid;
        return Wait(c.pid);
    }

    TempDir m_runtime;  // short path: a socket path has a small limit
    TempDir m_dir;
    std::vector<std::string> m_env;
    Child m_tray;
};

TEST_F(LauncherRun, WithoutATrayWindowLogsOnlyStartAndEnd) {
    const std::string exe = Install(m_dir.File("app"), "WH100");
    pid_t pid = 0;
    EXPECT_EQ(0, Run(exe, &pid));
    // For this name, the log lies in WHLog beside the executable, named from the base name plus
    // ".01".
    const auto lines = RunLines(m_dir.File("app/WHLog/WH100.01"), pid, "WH100");
    EXPECT_EQ((std::vector<std::string>{"start, Version : " + kVersion + "!!!", "end, Version : " + kVersion + "!!!"}),
              lines);
}

TEST_F(LauncherRun, SendsTheDoubleClickToTheTrayAndLogsItsAnswer) {
    const std::string send = "SendMessage WM_TRAY_NOTIFY to CLASS_WHTRAY";
    // Answer 0 gives start, send and end lines. Answer 1 adds the failure line, making four.
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        // Ends the previous iteration's tray before the next one starts.
        TearDown();
        m_tray = Child();
        StartTray(answer);
        const std::string exe = Install(m_dir.File("app" + std::to_string(answer)), "WH100");
        pid_t pid = 0;
        EXPECT_EQ(0, Run(exe, &pid));
        // The tray prints the message it received, and the text must match exactly.
        EXPECT_EQ("message 0x80FF wParam 0 lParam 0x203\n", ReadLine(m_tray.out));

        const auto lines = RunLines(m_dir.File("app" + std::to_string(answer) + "/WHLog/WH100.01"), pid, "WH100");
        ASSERT_EQ(answer == 0 ? 3u : 4u, lines.size());
        EXPECT_EQ("start, Version : " + kVersion + "!!!", lines.front());
        EXPECT_EQ(send, lines[1]);
        if (answer == 1) {
            EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(Fail to SendMessage nRet : 1, LastEr : \d+)")))
                << lines[2];
        }
        EXPECT_EQ("end, Version : " + kVersion + "!!!", lines.back());
    }
}

// Every answer but 0 is a failure, negative ones and those beyond 32 bits
// too, logged whole. The last error is the one the send found: the send
// line's writer met its "WHLog" folder there already.
TEST_F(LauncherRun, LogsEveryAnswerOtherThanZeroWholeWithTheLastError) {
    int n = 0;
    // These are -1, one below the smallest 32-bit int, 2 to the 32nd, and the largest signed
    // 64-bit value.
    for (long long answer : {-1LL, -2147483649LL, 4294967296LL, 9223372036854775807LL}) {
        SCOPED_TRACE(answer);
        TearDown();
        m_tray = Child();
        StartTray(answer);
        // Each answer gets its own folder, so each log file holds a single run.
        const std::string folder = m_dir.File("app" + std::to_string(++n));
        pid_t pid = 0;
        EXPECT_EQ(0, Run(Install(folder, "WH100"), &pid));
        EXPECT_EQ("message 0x80FF wParam 0 lParam 0x203\n", ReadLine(m_tray.out));
        const auto lines = RunLines(folder + "/WHLog/WH100.01", pid, "WH100");
        ASSERT_EQ(4u, lines.size());
        EXPECT_EQ("Fail to SendMessage nRet : " + std::to_string(answer) + ", LastEr : " + std::to_string(EEXIST),
                  lines[2]);
    }
}

TEST_F(LauncherRun, ModuleNameChoosesTheLogFolder) {
    // WH100 and whscaneng log beside the executable and ZEVadaRivSvc in the folder above it. Both
    // vozove names, in their different letter cases, log under XDG_CONFIG_HOME/Wardhound.
    struct Case {
        std::string dir, name, logFile;
    } cases[] = {
        {"App/Bin", "WH100", "App/Bin/WHLog/WH100.01"},
        {"App/Bin", "ZEVadaRivSvc", "App/WHLog/ZEVadaRivSvc.01"},
        {"App/Bin", "whscaneng", "App/Bin/WHLog/whscaneng.01"},
        // The base name ends at the last dot only.
        {"App/Bin", "scan.host.exe", "App/Bin/WHLog/scan.host.01"},
        {"App/Bin", "vozove.EXE", "config/Wardhound/WHLog/vozove.01"},
        {"App/Bin", "VOZovex64.exe", "config/Wardhound/WHLog/VOZovex64.01"},
    };
    // XDG_CONFIG_HOME names this folder, under which the vozove cases' Wardhound log lies.
    fs::create_directories(m_dir.File("config"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string exe = Install(m_dir.File(c.dir), c.name);
        pid_t pid = 0;
        EXPECT_EQ(0, Run(exe, &pid));
        // In the lines, the module name is the full file name with its extension, while the log
        // file takes the base name.
        EXPECT_EQ(2u, RunLines(m_dir.File(c.logFile), pid, c.name).size());
        // Removing both trees before the next case keeps each log file to one run.
        fs::remove_all(m_dir.File("App"));
        fs::remove_all(m_dir.File("config/Wardhound"));
    }
}

TEST_F(LauncherRun, ShellExeModuleWritesNoFileOnlyTheFixedDebuggerText) {
    const std::string exe = Install(m_dir.File("app"), "WH100ShellExe");
    const std::string err = m_dir.File("stderr.txt");
    // The debugger text is read from standard error, which is captured into err.
    EXPECT_EQ(0, Run(exe, nullptr, err, {"WH_DEBUG_OUTPUT=1"}));
    EXPECT_FALSE(fs::exists(m_dir.File("app/WHLog")));
    const std::string fixed =
        "Shellexe log is returned in write_log because explorer.exe occur the crash at _locking API in win 8";
    const std::string text = ReadWholeFile(err);
    // The start and end lines each reach the debugger as their own text followed by the fixed
    // text, which has no newline. regex_match requires the whole capture to be exactly that.
    const std::regex expected(
        R"(\[PID:\d+\] [^\n]*\[WH100ShellExe\] \[INFO\] \[wWinMain\] start, Version : [^\n]*!!!\n)" + Quote(fixed) +
        R"(\[PID:\d+\] [^\n]* end, Version : [^\n]*!!!\n)" + Quote(fixed));
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LauncherRun, WaitsForTheLogMutexOfItsBaseName) {
    const std::string exe = Install(m_dir.File("app"), "WH100");
    // The mutex "Global\WH100_WH100_LOG_1" is this lock file in the user's
    // runtime folder on POSIX.
    const int fd = open((m_runtime.Path() + "/run/Global_WH100_WH100_LOG_1").c_str(), O_RDONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // LOCK_EX blocks until granted. Nothing else holds this new file, so it returns at once.
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    // Not waited on, so the launcher runs while the lock is held.
    Child c = Start(exe, {}, m_env, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Held by us: the launcher has not reached its first write.
    EXPECT_FALSE(fs::exists(m_dir.File("app/WHLog")));
    // Releasing the lock lets the launcher take it and write. Wait then collects the launcher's
    // exit code.
    flock(fd, LOCK_UN);
    close(fd);
    EXPECT_EQ(0, Wait(c.pid));
    EXPECT_EQ(2u, RunLines(m_dir.File("app/WHLog/WH100.01"), c.pid, "WH100").size());
}

TEST_F(LauncherRun, RotatesACurrentFileOverTheLimit) {
    const std::string exe = Install(m_dir.File("app"), "WH100");
    fs::create_directories(m_dir.File("app/WHLog"));
    // A current file of 5000001 bytes, one more than 5000000.
    WriteWholeFile(m_dir.File("app/WHLog/WH100.01"), std::string(5000001, '.'));
    pid_t pid = 0;
    EXPECT_EQ(0, Run(exe, &pid));
    // The old file moves whole to ".02", and the new ".01" holds only this run's two lines.
    EXPECT_EQ(5000001u, fs::file_size(m_dir.File("app/WHLog/WH100.02")));
    EXPECT_EQ(2u, RunLines(m_dir.File("app/WHLog/WH100.01"), pid, "WH100").size());
}

}  // namespace
