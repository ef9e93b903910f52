/*
 * Builds the isolated network the timed tests run in. spawn forks and execs a program; run waits
 * for its exit status, and capture collects its standard output through a pipe. NamespacePair
 * makes two namespaces and a veth link by running ip from a shell script, and deletes them with
 * the same ip calls when setup fails and on destruction. Child starts a program, inside a
 * namespace through `ip netns exec` when one is named, and keeps its pid until it is killed and
 * reaped. Ptp4l wraps one Child and counts as started only once ptp4l's Unix socket appears.
 */
#include "namespaces.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace timedtest {
namespace {

// fork + exec with standard output to `out` (or /dev/null); standard error goes with it when
// `bothToOut`, else to /dev/null.
pid_t spawn(const std::vector<std::string>& argv, int out, bool bothToOut) {
    // execvp wants a null-terminated array of char*, so the strings are borrowed in place and a
    // nullptr ends the list.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork fails; only the child goes on to rewire its
    // descriptors.
    if (pid != 0) return pid;
    // In the child, standard input always reads /dev/null, and any output stream not sent to `out`
    // is discarded there too.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(bothToOut && out >= 0 ? out : null, 2);
    execvp(args[0], args.data());
    // Reached only when execvp fails; 127 follows the shell's convention for a command not found,
    // and _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
}

int waitFor(pid_t pid) {
    int status = 0;
    // Retries when a signal interrupts the wait; any other error gives -1, otherwise the raw
    // status, which callers decode with WIFEXITED.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

}  // namespace

int run(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv, -1, false);
    const int status = pid < 0 ? -1 : waitFor(pid);
    // A program ended by a signal, or one that was never forked, gives -1 rather than an exit
    // code.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string capture(const std::vector<std::string>& argv) {
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd program, except the copy dup2 makes on
    // standard output, because dup2 clears the flag on its copy.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawn(argv, pipeFds[1], false);
    // The parent must close its write end, or read would never see end of file after the child
    // exits.
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t count;
    // Reads until end of file and retries on EINTR; any other read error ends the loop and keeps
    // what was collected so far.
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))
        if (count > 0) output.append(buffer, static_cast<std::size_t>(count));
    close(pipeFds[0]);
    // The child is reaped only after the pipe is drained, so a child that fills the pipe never
    // blocks against a parent that is waiting for it.
    if (pid > 0) waitFor(pid);
    return output;
}

std::string namespacesUnavailable() {
    // Being root does not show that `ip netns` works here, so a throwaway namespace named after
    // this pid is created and deleted.
    if (geteuid() != 0) return "network namespaces need root";
    const std::string probe = "tkt-probe-" + std::to_string(getpid());
    if (run({"ip", "netns", "add", probe}) != 0) return "`ip netns add` fails here";
    run({"ip", "netns", "del", probe});
    return "";
}

NamespacePair::NamespacePair() {
    static std::atomic<int> count{0};
    const int serial = count++;
    const std::string prefix = "tkt-" + std::to_string(getpid()) + "-" + std::to_string(serial);
    _names[0] = prefix + "a";
    _names[1] = prefix + "b";
    // Deletes leftovers with the same names first; the results of these deletes are ignored.
    remove();
    // The third octet cycles through 1 to 250, so serials 0 and 250 share a subnet.
    const std::string subnet = "10.77." + std::to_string(serial % 250 + 1);
    // The shell gets the prefix as $0 and the subnet as $1. For side a:veth0:1, n becomes the
    // prefix plus a and i becomes veth0:1, so $1.1/24 goes on veth0; side b puts $1.2/24 on veth1.
    // set -e stops at the first failing command.
    const std::string script =
        "set -e; for side in a:veth0:1 b:veth1:2; do n=$0${side%%:*}; ip netns add $n; ip -n $n link set lo up; "
        "done; ip link add veth0 netns $0a type veth peer name veth1 netns $0b; "
        "for side in a:veth0:1 b:veth1:2; do n=$0${side%%:*}; i=${side#*:}; "
        "ip -n $n addr add $1.${i#*:}/24 dev ${i%:*}; ip -n $n link set ${i%:*} up; done";
    // Deletes whatever part of the setup succeeded before throwing, since the destructor does not
    // run for a constructor that throws.
    if (run({"sh", "-c", script, prefix, subnet}) != 0) {
        remove();
        throw std::runtime_error("cannot make the namespaces " + prefix + "a and b");
    }
}

NamespacePair::~NamespacePair() { remove(); }

void NamespacePair::remove() {
    // Deletes both names whether or not they exist; a failing delete is not reported.
    for (const auto& name : _names) run({"ip", "netns", "del", name});
}

Child::Child(const std::string& netns, const std::vector<std::string>& argv, const std::string& logPath) {
    std::vector<std::string> full{"ip", "netns", "exec", netns};
    full.insert(full.end(), argv.begin(), argv.end());
    // The log is truncated at each start. The parent closes it right after spawn, because the
    // child keeps its own copies on standard output and error.
    const int log = logPath.empty() ? -1 : open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // An empty netns runs argv directly, in the namespace this process is in.
    _pid = spawn(netns.empty() ? argv : full, log, true);
    if (log >= 0) close(log);
    if (_pid < 0) throw std::runtime_error("fork failed");
}

Child::~Child() {
    if (_pid <= 0) return;
    // Ends the child and then reaps it, so no zombie is left behind.
    kill(_pid, SIGTERM);
    waitFor(_pid);
}

bool Child::running() {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. Once the child has exited, and
    // is reaped by this call, or on an error, _pid becomes -1 so the destructor signals nothing.
    if (_pid > 0 && waitpid(_pid, &status, WNOHANG) == 0) return true;
    _pid = -1;
    return false;
}

void writePtp4lConfig(const std::string& path, const std::string& udsAddress,
                      const std::vector<std::string>& extraLines) {
    // Removes any old socket first, so waitForSocket succeeds only once the new ptp4l has made its
    // own.
    unlink(udsAddress.c_str());
    std::ofstream file(path, std::ios::trunc);
    file << "[global]\nfree_running 1\ntime_stamping software\nuds_address " << udsAddress << "\n";
    for (const auto& line : extraLines) file << line << "\n";
    // The flush brings out open or write failures that the stream would otherwise keep silent.
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

bool waitForSocket(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    struct stat status;
    // Polls every 20 ms; a file at the path that is not a socket, such as a stale regular file,
    // does not count.
    while (stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Ptp4l::Ptp4l(const std::string& netns, const std::string& interface, const std::string& configPath,
             const std::string& udsAddress)
    : _child(netns, {"ptp4l", "-f", configPath, "-i", interface, "-m"}, configPath + ".log") {
    // A socket alone is not enough, because ptp4l may have exited right after making it.
    if (!waitForSocket(udsAddress) || !_child.running())
        throw std::runtime_error("ptp4l did not start; see " + configPath + ".log");
}

}  // namespace timedtest
