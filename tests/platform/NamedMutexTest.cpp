#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "OtherAccount.h"
#include "TempDir.h"
#include "whplatform.h"
#include "whplatform/diagnostics.h"

extern char** environ;

namespace {

std::string UniqueName(const char* tag) {
    return std::string("Global\\WHTEST_") + tag + "_" + std::to_string(getpid());
}

std::string LockFile(const std::string& name) {
    char path[512] = {};
    EXPECT_TRUE(WhMutexLockFilePath(name.c_str(), path, sizeof path)) << name;
    return path;
}

void RemoveLockFile(const std::string& name) { unlink(LockFile(name).c_str()); }

// Every test gets a runtime folder of its own, as a user session has.
class NamedMutex : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("XDG_RUNTIME_DIR");
        m_hadOld = old != nullptr;
        if (m_hadOld) m_old = old;
        ASSERT_EQ(0, chmod(m_runtime.Path().c_str(), 0700));
        setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
    }
    void TearDown() override {
        if (m_hadOld)
            setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    TempDir m_runtime;
    std::string m_old;
    bool m_hadOld = false;
};

// Appends "<id>b" and "<id>e" around a pause while holding the mutex, by
// read-modify-write, so that any overlap of two holders shows in the file.
void CriticalAppend(HANDLE m, const std::string& file, char id) {
    WaitForSingleObject(m, INFINITE);
    std::string text = ReadWholeFile(file);
    text += id;
    text += 'b';
    WriteWholeFile(file, text);
    usleep(2000);
    text = ReadWholeFile(file);
    text += id;
    text += 'e';
    WriteWholeFile(file, text);
    ReleaseMutex(m);
}

void ExpectNoOverlap(const std::string& text, size_t expectedSections) {
    ASSERT_EQ(expectedSections * 4, text.size());
    for (size_t i = 0; i < text.size(); i += 4) {
        EXPECT_EQ(text[i], text[i + 2]) << "overlap at " << i << " in " << text;
        EXPECT_EQ('b', text[i + 1]);
        EXPECT_EQ('e', text[i + 3]);
    }
}

}  // namespace

TEST_F(NamedMutex, LockFileIsNamedAfterTheMutexInTheUsersOwnFolder) {
    EXPECT_EQ(m_runtime.File("Global_DERAZ_scan.host_LOG_1"), LockFile("Global\\DERAZ_scan.host_LOG_1"));
    HANDLE m = CreateMutexA(nullptr, FALSE, "Global\\DERAZ_scan.host_LOG_1");
    ASSERT_NE(nullptr, m);
    struct stat st {};
    ASSERT_EQ(0, lstat(m_runtime.File("Global_DERAZ_scan.host_LOG_1").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(geteuid(), st.st_uid);
    EXPECT_EQ(0u, st.st_mode & 077) << "readable by the owner only";
    CloseHandle(m);

    // A runtime folder that others may enter is not the user's own: the
    // fallback under /tmp is used instead.
    ASSERT_EQ(0, chmod(m_runtime.Path().c_str(), 0755));
    EXPECT_EQ("/tmp/wh-runtime-" + std::to_string(geteuid()) + "/Global_x", LockFile("Global\\x"));
}

// $XDG_RUNTIME_DIR is used only when it is an absolute path of a folder of
// the user's own, not a link, with no access for others; otherwise the lock
// file is made in the fallback folder, or nowhere when that is not the
// user's own either. Checked by where the file is made, so that the cases
// hold for root too, whose opens pass anywhere.
TEST_F(NamedMutex, ARuntimeFolderThatIsNotTheUsersOwnIsPassedOver) {
    const std::string own = m_runtime.File("own");
    ASSERT_EQ(0, mkdir(own.c_str(), 0700));
    const std::string fallback = "/tmp/wh-runtime-" + std::to_string(geteuid());
    const struct {
        const char* what;
        std::function<std::string()> make;  // the setting, or "" to skip
    } cases[] = {
        {"mode 0750", [&] { return chmod(own.c_str(), 0750) == 0 ? own : ""; }},
        {"mode 0770", [&] { return chmod(own.c_str(), 0770) == 0 ? own : ""; }},
        {"mode 0705", [&] { return chmod(own.c_str(), 0705) == 0 ? own : ""; }},
        {"mode 0700 owned by another account",
         [&] { return chmod(own.c_str(), 0700) == 0 && chown(own.c_str(), 65534, 65534) == 0 ? own : ""; }},
        {"a link to a folder of the user's with mode 0700",
         [&] {
             const std::string link = m_runtime.File("link");
             return chmod(own.c_str(), 0700) == 0 && symlink(own.c_str(), link.c_str()) == 0 ? link : "";
         }},
        {"a relative path to a folder of the user's with mode 0700",
         [&] { return chmod(own.c_str(), 0700) == 0 ? std::filesystem::relative(own).string() : ""; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string setting = c.make();
        if (setting.empty()) {
            // Only root can give a folder away.
            printf("NOTE: not run as root: the case \"%s\" is left out\n", c.what);
            continue;
        }
        setenv("XDG_RUNTIME_DIR", setting.c_str(), 1);
        const std::string name = UniqueName("passed_over");
        const std::string lockName = "Global_" + name.substr(name.find('\\') + 1);
        HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
        struct stat st {};
        EXPECT_NE(0, lstat((own + "/" + lockName).c_str(), &st)) << "made in the folder passed over";
        const bool fallbackIsOwn = lstat(fallback.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                                   (st.st_mode & 077) == 0;
        char path[512] = {};
        if (fallbackIsOwn) {
            ASSERT_NE(nullptr, m);
            EXPECT_TRUE(WhMutexLockFilePath(name.c_str(), path, sizeof path));
            EXPECT_EQ(fallback + "/" + lockName, path);
            EXPECT_EQ(0, lstat((fallback + "/" + lockName).c_str(), &st)) << "made in the fallback folder";
            CloseHandle(m);
            unlink((fallback + "/" + lockName).c_str());
        } else {
            EXPECT_EQ(nullptr, m) << "no folder of the user's own: no lock";
            EXPECT_FALSE(WhMutexLockFilePath(name.c_str(), path, sizeof path));
        }
        unlink(m_runtime.File("link").c_str());
        if (geteuid() == 0) {
            ASSERT_EQ(0, chown(own.c_str(), geteuid(), getegid()));
        }
    }
}

// What another process may have left at the lock's name in the user's own
// folder: none of it is taken for the lock, and none blocks the caller.
TEST_F(NamedMutex, ALockThatIsNotAPlainFileOfTheUsersIsRefused) {
    const std::string name = UniqueName("planted");
    const std::string path = LockFile(name);
    WriteWholeFile(m_runtime.File("target"), "not a lock");
    const struct {
        const char* what;
        std::function<bool()> plant;
        bool needsRoot;
    } cases[] = {
        {"a FIFO", [&] { return mkfifo(path.c_str(), 0666) == 0; }, false},
        {"a symbolic link", [&] { return symlink(m_runtime.File("target").c_str(), path.c_str()) == 0; }, false},
        {"a folder", [&] { return mkdir(path.c_str(), 0700) == 0; }, false},
        {"another account's file",
         [&] {
             WriteWholeFile(path, "");
             return chown(path.c_str(), 65534, 65534) == 0;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;
        ASSERT_TRUE(c.plant());
        EXPECT_EQ(0, InChild([&] {
                      SetLastError(0);
                      return CreateMutexA(nullptr, FALSE, name.c_str()) == nullptr && GetLastError() != 0 ? 0 : 1;
                  }))
            << "1: taken for the lock; 142: hung";
        std::filesystem::remove(path);
    }
    EXPECT_EQ("not a lock", ReadWholeFile(m_runtime.File("target")));
}

TEST_F(NamedMutex, ExcludesThreadsOfOneProcess) {
    TempDir dir;
    const std::string name = UniqueName("threads");
    HANDLE a = CreateMutexA(nullptr, FALSE, name.c_str());
    HANDLE b = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    const std::string file = dir.File("trace");
    WriteWholeFile(file, "");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) CriticalAppend(t % 2 ? a : b, file, static_cast<char>('A' + t));
        });
    for (auto& t : threads) t.join();
    ExpectNoOverlap(ReadWholeFile(file), 40);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    RemoveLockFile(name);
}

TEST_F(NamedMutex, ExcludesSeveralProcesses) {
    TempDir dir;
    const std::string name = UniqueName("procs");
    const std::string file = dir.File("trace");
    WriteWholeFile(file, "");
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
            if (m == nullptr) _exit(3);
            for (int i = 0; i < 10; ++i) CriticalAppend(m, file, static_cast<char>('a' + p));
            CloseHandle(m);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectNoOverlap(ReadWholeFile(file), 40);
    RemoveLockFile(name);
}

TEST_F(NamedMutex, AHolderThatDiesReleasesIt) {
    const std::string name = UniqueName("abandoned");
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
        WaitForSingleObject(m, INFINITE);
        ssize_t w = write(ready[1], "x", 1);
        (void)w;
        _exit(0);  // dies holding it
    }
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    int status = 0;
    waitpid(pid, &status, 0);
    HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, INFINITE));
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
    close(ready[0]);
    close(ready[1]);
    RemoveLockFile(name);
}

// A bounded wait gives up (WAIT_TIMEOUT) while another process or another
// thread holds the mutex, and takes it once it is free.
TEST_F(NamedMutex, ABoundedWaitTimesOutWhileHeldAndTakesItWhenFree) {
    const std::string name = UniqueName("bounded");
    int ready[2], done[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(done));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);
        HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
        if (m == nullptr || WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) _exit(3);
        char c = 'x';
        if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(4);
        ReleaseMutex(m);
        _exit(0);
    }
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m, 30));
    ASSERT_EQ(1, write(done[1], "x", 1));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m, 30000));

    // Held by this thread: another thread's bounded wait gives up too.
    DWORD other = WAIT_FAILED;
    std::thread([&] {
        HANDLE mine = CreateMutexA(nullptr, FALSE, name.c_str());
        other = WaitForSingleObject(mine, 30);
        CloseHandle(mine);
    }).join();
    EXPECT_EQ(WAIT_TIMEOUT, other);
    EXPECT_TRUE(ReleaseMutex(m));
    std::thread([&] {
        HANDLE mine = CreateMutexA(nullptr, FALSE, name.c_str());
        other = WaitForSingleObject(mine, 30000);
        ReleaseMutex(mine);
        CloseHandle(mine);
    }).join();
    EXPECT_EQ(WAIT_OBJECT_0, other);
    CloseHandle(m);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
    RemoveLockFile(name);
}

namespace {

// 0 when the mutex can be created, taken and given back.
int TakeAndRelease(const std::string& name) {
    HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
    if (m == nullptr) return 1;
    if (WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return 2;
    if (!ReleaseMutex(m)) return 3;
    CloseHandle(m);
    return 0;
}

}  // namespace

// Another account acting on the shared /tmp where a lock file of the same
// name used to lie: holding it, or a FIFO or a link in its place, neither
// blocks nor hangs the user, and that account cannot reach the user's lock.
TEST_F(NamedMutex, AnotherAccountCannotHoldBlockOrReplaceIt) {
    if (!CanActAsOtherAccount()) GTEST_SKIP() << "needs root and setpriv to act as a second account";
    const std::string name = UniqueName("other");
    const std::string bare = name.substr(name.find('\\') + 1);  // behind "Global\"
    const std::string shared = "/tmp/Global_" + bare;
    enum Action { kHold, kFifo, kLink };
    for (Action action : {kHold, kFifo, kLink}) {
        SCOPED_TRACE(action == kHold ? "holds flock" : action == kFifo ? "plants a FIFO" : "plants a link");
        unlink(shared.c_str());
        int in = -1, out = -1;
        pid_t holder = -1;
        if (action == kHold) {
            holder = StartAsOtherAccount({"/usr/bin/flock", "-x", shared, "/bin/sh", "-c", "echo held; exec cat"}, &in,
                                         &out);
            ASSERT_GT(holder, 0);
            char got[5] = {};
            ASSERT_EQ(5, read(out, got, 5)) << "the other account holds its lock";
        } else if (action == kFifo) {
            ASSERT_EQ(0, RunAsOtherAccount("mkfifo -m 666 " + shared));
        } else {
            ASSERT_EQ(0,
                      RunAsOtherAccount("touch /tmp/" + bare + ".target && ln -s /tmp/" + bare + ".target " + shared));
        }
        EXPECT_EQ(0, InChild([&] { return TakeAndRelease(name); }));
        if (holder > 0) {
            close(in);
            close(out);
            EXPECT_EQ(0, WaitExit(holder));
        }
    }
    // The user's own lock is out of the other account's reach.
    HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, m);
    EXPECT_NE(0, RunAsOtherAccount("flock -n " + LockFile(name) + " true 2>/dev/null"));
    EXPECT_NE(0, RunAsOtherAccount("ln -s /tmp " + m_runtime.File("planted") + " 2>/dev/null"));
    CloseHandle(m);
    unlink(shared.c_str());
    unlink(("/tmp/" + bare + ".target").c_str());
    RemoveLockFile(name);
}

// Without $XDG_RUNTIME_DIR the folder is one under /tmp named after the
// user id, which another account may create first: such a folder, or a
// link in its place, is refused and the mutex is not had, without a hang.
TEST_F(NamedMutex, AFallbackFolderPlantedByAnotherAccountIsRefused) {
    if (!CanActAsOtherAccount()) GTEST_SKIP() << "needs root and setpriv to act as a second account";
    // A user id of this run alone, so that no other run meets its folder.
    const uid_t user = 61000 + static_cast<uid_t>(getpid() % 4000);
    const std::string folder = "/tmp/wh-runtime-" + std::to_string(user);
    const std::string name = UniqueName("fallback");
    const std::string lockName = "Global_" + name.substr(name.find('\\') + 1);
    const auto userTakes = [&] {
        return InChild(
            [&] {
                unsetenv("XDG_RUNTIME_DIR");
                return TakeAndRelease(name);
            },
            user);
    };
    const struct {
        const char* what;
        std::string plant;
    } cases[] = {
        {"its own open folder with a FIFO at the lock's name",
         "mkdir -m 777 " + folder + " && mkfifo -m 666 " + folder + "/" + lockName},
        {"its own private folder", "mkdir -m 700 " + folder},
        {"a link to a folder of its own", "mkdir -m 700 " + folder + ".x && ln -s " + folder + ".x " + folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, RunAsOtherAccount(c.plant));
        EXPECT_EQ(1, userTakes()) << "refused at creation";
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(folder + ".x");
    }
    // Not planted: the user makes the folder, private, and takes the lock.
    EXPECT_EQ(0, userTakes());
    struct stat st {};
    ASSERT_EQ(0, lstat(folder.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(user, st.st_uid);
    EXPECT_EQ(0700u, st.st_mode & 0777);
    std::filesystem::remove_all(folder);
}
