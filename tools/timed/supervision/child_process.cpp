/*
 * Starts helper programs with posix_spawn and ends them through their process groups. spawnChild
 * gives each child its own group, default signal actions, stdin from /dev/null and stderr joined
 * to stdout, and closes inherited descriptors from 3 up. endChildren sends SIGTERM to each group
 * and waits up to the grace period. reapChild then kills each group and collects the status, which
 * describeWaitStatus turns into text.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace timed {
namespace {

class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

// The daemon may block or catch signals in its threads; the child starts with none blocked and
// every one at its default action, so that SIGTERM ends it.
void resetSignals(posix_spawnattr_t& attributes) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Group 0 makes the child lead a new group whose id is its pid, which kill(-pid) relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

void waitFor(int pid, int& status) {
    // Retries on EINTR; on any other error, status is left as it was passed in.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int spawnChild(const std::vector<std::string>& arguments) {
    SpawnAttributes spawn;
    resetSignals(spawn.attributes);
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, 2, 1);
    // Descriptors 3 and up are closed in the child, so it holds none of the daemon's sockets or
    // files.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] is used as the path, with no PATH search; posix_spawn returns the error number
    // instead of setting errno.
    const int error = ::posix_spawn(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), environ);
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + arguments[0]);
    return pid;
}

bool hasEnded(int pid) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    // WNOWAIT leaves the child waitable, so reapChild can still collect it. With WNOHANG, a
    // running child gives 0 and si_pid 0, hence the pid check.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int reapChild(int pid) {
    ::kill(-pid, SIGKILL);  // the child is at most a zombie, so its group is still its own
    int status = 0;
    waitFor(pid, status);
    return status;
}

void endChildren(const std::vector<int>& pids, int graceMilliseconds) {
    for (int pid : pids) ::kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMilliseconds);
    // Polled every 10 ms, so a grace of 2000 ms allows about 200 checks before every group gets
    // SIGKILL in reapChild.
    const auto allEnded = [&] { return std::all_of(pids.begin(), pids.end(), hasEnded); };
    while (!allEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int pid : pids) reapChild(pid);
}

std::string describeWaitStatus(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended (wait status " + std::to_string(status) + ")";
}

}  // namespace timed
