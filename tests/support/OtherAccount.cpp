/*
 * Starts and waits on processes run as the fixed other account or as a chosen uid:
 * StartAsOtherAccount wraps a command in setpriv with optional pipes, WaitExit folds a wait status
 * into one code, InChild forks and drops to a uid, and WaitUntilBlockedIn polls /proc.
 */
#include "OtherAccount.h"

#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

bool CanActAsOtherAccount() { return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0; }

pid_t StartAsOtherAccount(std::vector<std::string> args, int* in, int* out) {
    const std::string id = std::to_string(kOtherAccount);
    // setpriv sets real and effective ids and drops extra groups before running the rest, e.g.
    // /bin/sh -c id becomes setpriv --reuid=65534 --regid=65534 --clear-groups -- /bin/sh -c id.
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0) return -1;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in) posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    if (out) posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent keeps only its own ends, and closes those too when the caller did not ask for
    // that stream.
    close(toChild[0]);
    close(fromChild[1]);
    if (in)
        *in = toChild[1];
    else
        close(toChild[1]);
    if (out)
        *out = fromChild[0];
    else
        close(fromChild[0]);
    return pid;
}

int WaitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A signal gives 128 plus its number, as shells report it: SIGALRM (14) gives 142.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunAsOtherAccount(const std::string& shellCommand) {
    return WaitExit(StartAsOtherAccount({"/bin/sh", "-c", shellCommand}));
}

int InChild(const std::function<int()>& body, uid_t uid) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        // Groups, then gid, then uid: once the uid is dropped the process can no longer change the
        // others; exit 90 marks a failed switch.
        if (uid != geteuid() &&
            (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0))
            _exit(90);
        _exit(body());
    }
    return WaitExit(pid);
}

int InChild(const std::function<int()>& body) { return InChild(body, geteuid()); }

namespace {

// The number of the system call pid's main thread is blocked in, or -1.
long BlockedIn(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (!(in >> number)) return -1;  // "running", or gone
    return number;
}

}  // namespace

bool WaitUntilBlockedIn(pid_t pid, long want, long unwanted) {
    // 60000 polls of about 1 ms each bound the wait near one minute.
    for (int i = 0; i < 60000; ++i) {
        const long now = BlockedIn(pid);
        if (now == want) return true;
        if (now == unwanted) return false;
        usleep(1000);
    }
    return false;
}
