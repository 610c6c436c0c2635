#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "OtherAccount.h"
#include "TempDir.h"
#include "whplatform.h"
#include "whplatform/diagnostics.h"

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

}  // namespace

// Another process that holds the log's named mutex holds back a writer's
// line until it lets go, and the writer keeps the mutex until its line is
// written: the writer stops itself inside its write (WH_STOP_IN_FLUSH), and
// there the lock must still be its own.
TEST(LogProcesses, TheLogMutexIsHeldFromBeforeTheSizeTestUntilTheLineIsWritten) {
    TempDir dir;
    // A base name of its own, so that no other writer shares the mutex.
    const std::string exe = dir.File("held_writer");
    std::filesystem::copy_file(WH_LOG_WRITER_CHILD, exe);
    const std::string logs = dir.File("logs");

    const char* const name = "Global\\DERAZ_held_writer_LOG_1";
    char lockPath[512] = {};
    ASSERT_TRUE(WhMutexLockFilePath(name, lockPath, sizeof lockPath));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    ASSERT_NE(nullptr, mutex);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE));
    setenv("WH_STOP_IN_FLUSH", "1", 1);
    const pid_t pid = Spawn({exe, logs, "7", "1", "10"});
    unsetenv("WH_STOP_IN_FLUSH");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitUntilBlockedIn(pid, SYS_flock, -2)) << "the line was not held back by the mutex";
    EXPECT_FALSE(FileExists(logs)) << "the folder was made before the lock was had";
    ASSERT_TRUE(ReleaseMutex(mutex));

    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, WUNTRACED));
    ASSERT_TRUE(WIFSTOPPED(status)) << "the writer did not reach its write";
    const int probe = open(lockPath, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_EQ(-1, flock(probe, LOCK_EX | LOCK_NB)) << "the mutex was let go before the line was written";
    EXPECT_EQ(EWOULDBLOCK, errno);
    close(probe);

    ASSERT_EQ(0, kill(pid, SIGCONT));
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(std::string::npos,
              ReadWholeFile(logs + "/multi.01").find("[child] [INFO] [writer] child 7 line 0 pppppppppp end\n"));
    CloseHandle(mutex);
}

// A writer whose lock cannot be had (its fallback runtime folder was made
// first by another account) still loads and writes its lines, as with a
// mutex that failed to open.
TEST(LogProcesses, AWriterWithoutItsLockStillWritesItsLines) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
    const std::string exe = dir.File("lockless_writer");
    std::filesystem::copy_file(WH_LOG_WRITER_CHILD, exe);
    const std::string logs = dir.File("logs");
    ASSERT_EQ(0, mkdir(logs.c_str(), 0777));
    ASSERT_EQ(0, chmod(logs.c_str(), 0777));
    // A user id of this run alone, whose folder another account takes first.
    const std::string user = std::to_string(61000 + getpid() % 4000);
    const std::string folder = "/tmp/wh-runtime-" + user;
    std::filesystem::remove_all(folder);
    ASSERT_EQ(0,
              system(("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups mkdir -m 777 " + folder).c_str()));
    const pid_t pid = Spawn({"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "/usr/bin/env",
                             "-u", "XDG_RUNTIME_DIR", exe, logs, "3", "2", "10"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(2u, SplitLines(ReadWholeFile(logs + "/multi.01")).size());
    struct stat st {};
    EXPECT_EQ(-1, lstat((folder + "/Global_DERAZ_lockless_writer_LOG_1").c_str(), &st)) << "no lock in that folder";
    std::filesystem::remove_all(folder);
}

// Several processes of one executable write into one folder at once while
// the current file crosses the rotation size: every line arrives whole, in
// exactly one file, in its process's order, and none is lost.
TEST(LogProcesses, LinesOfSeveralProcessesSurviveARotationWhole) {
    TempDir dir;
    // Start just below the rotation size so the set shifts mid-run.
    const std::string current = dir.File("multi.01");
    WriteWholeFile(current, "");
    ASSERT_EQ(0, truncate(current.c_str(), 5000000 - 20000));

    const int kProcesses = 4, kLines = 150, kPad = 300;
    std::vector<pid_t> pids;
    for (int id = 0; id < kProcesses; ++id) {
        const pid_t pid =
            Spawn({WH_LOG_WRITER_CHILD, dir.Path(), std::to_string(id), std::to_string(kLines), std::to_string(kPad)});
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    ASSERT_TRUE(FileExists(dir.File("multi.02"))) << "the run crossed the rotation size";
    EXPECT_FALSE(FileExists(dir.File("multi.03")));

    const std::regex whole(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} : \[PID:(\d+)\] \[SessionID:\d+\] )"
                           R"(\[ThreadID:\d+\] \[child\] \[INFO\] \[writer\] child (\d+) line (\d+) p{300} end$)");
    std::map<int, std::set<int>> seen;
    std::map<int, int> last;
    size_t lineCount = 0;
    for (const char* file : {"multi.02", "multi.01"}) {
        std::string text = ReadWholeFile(dir.File(file));
        // The seeded sparse part of the old file is zeros without lines.
        text.erase(0, text.find_first_not_of('\0'));
        for (const std::string& line : SplitLines(text)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, whole)) << "broken line in " << file << ": " << line.substr(0, 120);
            const int id = std::stoi(m[2]), n = std::stoi(m[3]);
            EXPECT_TRUE(seen[id].insert(n).second) << "line twice";
            // Older file first: each process's lines follow in the order written.
            EXPECT_TRUE(last.count(id) == 0 || last[id] < n) << "child " << id << " line " << n << " out of order";
            last[id] = n;
            ++lineCount;
        }
    }
    EXPECT_EQ(static_cast<size_t>(kProcesses * kLines), lineCount);
    for (int id = 0; id < kProcesses; ++id) EXPECT_EQ(static_cast<size_t>(kLines), seen[id].size());
}

// An executable whose path is longer than the 260-character buffers: the
// path is cut, the defaults come from the cut text, and nothing overruns.
TEST(LogProcesses, AnExecutablePathLongerThanTheBuffersIsCutSafely) {
    TempDir dir;
    std::string deep = dir.Path();
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'd');
        ASSERT_EQ(0, mkdir(deep.c_str(), 0755));
    }
    const std::string exe = deep + "/long_named_writer";
    // A copy, not a link: the process's executable path is what it ran.
    std::filesystem::copy_file(WH_LOG_WRITER_CHILD, exe);
    const pid_t pid = Spawn({exe, "-", "0", "3", "10"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the writer crashed";
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The cut path ends inside a folder name: its last separator names a
    // folder of the deep path, and the log goes to "Logs" beside it.
    const std::string cut = exe.substr(0, 259);
    const std::string logs = cut.substr(0, cut.rfind('/')) + "/Logs";
    const std::string name = cut.substr(cut.rfind('/') + 1);
    EXPECT_EQ(3u, SplitLines(ReadWholeFile(logs + "/" + name + ".01")).size()) << logs;
}

// A dotted executable name: the base name ends at the last dot only, and
// the module field shows the whole file name.
TEST(LogProcesses, ADottedExecutableNameLosesOnlyItsLastPart) {
    TempDir dir;
    const std::string exe = dir.File("scan.host.exe");
    std::filesystem::copy_file(WH_LOG_WRITER_CHILD, exe);
    const pid_t pid = Spawn({exe, "-", "0", "2", "1"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ((std::vector<std::string>{"scan.host.01"}), [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.File("Logs")))
            names.push_back(e.path().filename().string());
        return names;
    }());
    const auto lines = SplitLines(ReadWholeFile(dir.File("Logs/scan.host.01")));
    ASSERT_EQ(2u, lines.size());
    for (const std::string& line : lines)
        EXPECT_NE(std::string::npos, line.find("] [scan.host.exe] [INFO] [writer] child 0 line ")) << line;
}
