#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "whplatform.h"

namespace {

std::string UniqueName(const char* tag) {
    return std::string("Global\\WHTEST_") + tag + "_" + std::to_string(getpid());
}

void RemoveLockFile(const std::string& name) {
    char path[512];
    WhMutexLockFilePath(name.c_str(), path, sizeof path);
    unlink(path);
}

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

TEST(NamedMutex, LockFileIsNamedAfterTheMutex) {
    char path[512];
    WhMutexLockFilePath("Global\\DERAZ_scan.host_LOG_1", path, sizeof path);
    EXPECT_STREQ("/tmp/Global_DERAZ_scan.host_LOG_1", path);
}

TEST(NamedMutex, ExcludesThreadsOfOneProcess) {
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

TEST(NamedMutex, ExcludesSeveralProcesses) {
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

TEST(NamedMutex, AHolderThatDiesReleasesIt) {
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
