/*
 * Checks that OutputDebugStringA reaches an attached DebugCapture as one entry per call, and that
 * it reaches standard error only when WH_DEBUG_OUTPUT is "1". The stderr cases run in a forked
 * child, so the environment change and the stderr redirect stay out of the test process.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "DebugCapture.h"
#include "whplatform.h"

namespace {

// Runs OutputDebugStringA("hello\n") in a child with WH_DEBUG_OUTPUT set
// to value (or unset) and returns what reached its standard error.
std::string StderrOfChild(const char* value) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        if (value)
            setenv("WH_DEBUG_OUTPUT", value, 1);
        else
            unsetenv("WH_DEBUG_OUTPUT");
        OutputDebugStringA("hello\n");
        // _exit ends the child without running the parent's exit handlers.
        _exit(0);
    }
    // The parent closes its own write end, so read sees end of file once the child exits.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

}  // namespace

TEST(DebugOutput, ReachesAnAttachedListener) {
    DebugCapture capture;
    OutputDebugStringA("first\n");
    OutputDebugStringA("second");
    // A null string adds no entry, and text without a newline still forms an entry of its own.
    OutputDebugStringA(nullptr);
    const auto lines = capture.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("first\n", lines[0]);
    EXPECT_EQ("second", lines[1]);
}

TEST(DebugOutput, GoesToStandardErrorOnlyBehindTheSwitch) {
    EXPECT_EQ("hello\n", StderrOfChild("1"));
    EXPECT_EQ("", StderrOfChild(nullptr));
    EXPECT_EQ("", StderrOfChild("0"));
}
