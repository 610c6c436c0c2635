// A real second account for the tests of what another user can do (POSIX):
// uid and gid 65534, reached through setpriv, which needs root.
#ifndef WH_TEST_OTHER_ACCOUNT_H
#define WH_TEST_OTHER_ACCOUNT_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

inline constexpr uid_t kOtherAccount = 65534;

// Whether this run can act as the other account (root and setpriv).
bool CanActAsOtherAccount();

// Starts args as the other account, with its standard input and output on
// pipes when asked; -1 when it cannot be started.
pid_t StartAsOtherAccount(std::vector<std::string> args, int* in = nullptr, int* out = nullptr);
// Runs a shell command as the other account and gives its exit code.
int RunAsOtherAccount(const std::string& shellCommand);

// The exit code of pid, or 128 + the signal that ended it.
int WaitExit(pid_t pid);

// Runs body in a child process (as account uid when it is not ours) and
// gives its exit code; a child that hangs is ended by its alarm (142), so
// the test fails instead of hanging with it.
int InChild(const std::function<int()>& body, uid_t uid);
int InChild(const std::function<int()>& body);

// Waits until pid blocks in system call want; false when it blocks in
// unwanted first, or does not get there (a guard against a hang, not a
// measure of speed).
bool WaitUntilBlockedIn(pid_t pid, long want, long unwanted);

#endif
