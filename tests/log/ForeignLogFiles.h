// What another account that may write into a log folder can put at the
// names of the log files (POSIX, a real second account): the host's lines
// never land in a link's target nor in a file of that account's, no file of
// the host's is renamed or deleted through a link, and a FIFO held open and
// full does not stop the write. Run for each log with its writer W:
//   W::SetName(name)           the log name
//   W::Write(folder, line)     write_log's result
//   W::Files(folder)           the folder the numbered files lie in
#ifndef WH_TEST_FOREIGN_LOG_FILES_H
#define WH_TEST_FOREIGN_LOG_FILES_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "OtherAccount.h"
#include "TempDir.h"

namespace foreign_log_files {

// A log folder that every account may write into, inside a scratch folder,
// and a folder of the host's own for the files a link may name.
struct SharedFolder {
    template <typename W>
    static SharedFolder Make(const TempDir& dir) {
        SharedFolder f;
        f.folder = dir.File("shared");
        f.files = W::Files(f.folder);
        f.host = dir.File("host");
        EXPECT_EQ(0, chmod(dir.Path().c_str(), 0755));
        for (const std::string& d : {f.folder, f.files}) {
            mkdir(d.c_str(), 0777);
            EXPECT_EQ(0, chmod(d.c_str(), 0777));
        }
        EXPECT_EQ(0, mkdir(f.host.c_str(), 0700));
        return f;
    }
    std::string Name(int n) const { return files + "/lg.0" + std::to_string(n); }
    void Clear() const {
        for (const auto& e : std::filesystem::directory_iterator(files)) std::filesystem::remove_all(e.path());
    }
    std::string folder, files, host;
};

inline bool IsLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

template <typename W>
void ExpectLinksAndForeignFilesAreNotWrittenThrough() {
    TempDir dir;
    const SharedFolder f = SharedFolder::Make<W>(dir);
    W::SetName("lg");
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
        EXPECT_EQ(-1, W::Write(f.folder, "scanned /home/user/a.exe"));
        EXPECT_EQ("secret\n", ReadWholeFile(secret));
        EXPECT_FALSE(FileExists(created));
        if (c.left != nullptr)
            EXPECT_EQ(c.left, ReadWholeFile(f.Name(1)));
        else
            EXPECT_TRUE(IsLink(f.Name(1)));
    }

    // Links at older names while the set shifts: the links move or go, the
    // files they name stay as they were.
    SCOPED_TRACE("links at the older names during a rotation");
    f.Clear();
    WriteWholeFile(f.host + "/old3", "three");
    WriteWholeFile(f.host + "/old5", "five");
    ASSERT_EQ(
        0, RunAsOtherAccount("ln -s " + f.host + "/old5 " + f.Name(5) + " && ln -s " + f.host + "/old3 " + f.Name(3)));
    WriteWholeFile(f.Name(1), "");
    ASSERT_EQ(0, truncate(f.Name(1).c_str(), 5000001));
    EXPECT_EQ(0, W::Write(f.folder, "fresh"));
    EXPECT_EQ("three", ReadWholeFile(f.host + "/old3"));
    EXPECT_EQ("five", ReadWholeFile(f.host + "/old5"));
    EXPECT_TRUE(IsLink(f.Name(4)));
    EXPECT_FALSE(FileExists(f.Name(5)) || IsLink(f.Name(5)));
    EXPECT_NE(std::string::npos, ReadWholeFile(f.Name(1)).find(" : fresh\n"));
}

template <typename W>
void ExpectAFullFifoDoesNotStopTheWrite() {
    TempDir dir;
    const SharedFolder f = SharedFolder::Make<W>(dir);
    W::SetName("lg");
    const std::string fifo = f.Name(1);
    const pid_t holder = StartAsOtherAccount(
        {"/bin/sh", "-c", "mkfifo -m 622 " + fifo + " && exec 3<>" + fifo + " && exec cat /dev/zero >&3"});
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(WaitUntilBlockedIn(holder, SYS_write, -2)) << "the other account did not fill its FIFO";

    EXPECT_EQ(0, InChild([&] { return W::Write(f.folder, "scanned /home/user/a.exe") == -1 ? 0 : 1; }))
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

}  // namespace foreign_log_files

#endif
