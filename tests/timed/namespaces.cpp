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

std::vector<char*> argvOf(const std::vector<std::string>& argv) {
    std::vector<char*> result;
    for (const auto& arg : argv) result.push_back(const_cast<char*>(arg.c_str()));
    result.push_back(nullptr);
    return result;
}

// fork + exec with standard output to `out` (or /dev/null) and standard error to /dev/null, or
// both to `out` when `bothToOut`.
pid_t spawn(const std::vector<std::string>& argv, int out, bool bothToOut) {
    auto args = argvOf(argv);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(bothToOut && out >= 0 ? out : null, 2);
    execvp(args[0], args.data());
    _exit(127);
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

std::vector<std::string> inNamespace(const std::string& netns, const std::vector<std::string>& argv) {
    if (netns.empty()) return argv;
    std::vector<std::string> full{"ip", "netns", "exec", netns};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

void mustRun(const std::vector<std::string>& argv) {
    if (run(argv) == 0) return;
    std::string line;
    for (const auto& arg : argv) line += arg + " ";
    throw std::runtime_error("failed: " + line);
}

}  // namespace

int run(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv, -1, false);
    if (pid < 0) return -1;
    const int status = waitFor(pid);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string capture(const std::vector<std::string>& argv) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawn(argv, pipeFds[1], false);
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))
        if (count > 0) output.append(buffer, static_cast<std::size_t>(count));
    close(pipeFds[0]);
    if (pid > 0) waitFor(pid);
    return output;
}

std::string namespacesUnavailable() {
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
    _subnet = serial % 250 + 1;
    remove();
    try {
        for (int side = 0; side < 2; ++side) {
            mustRun({"ip", "netns", "add", _names[side]});
            mustRun({"ip", "-n", _names[side], "link", "set", "lo", "up"});
        }
        mustRun({"ip", "link", "add", interface(0), "netns", _names[0], "type", "veth", "peer", "name", interface(1),
                 "netns", _names[1]});
        for (int side = 0; side < 2; ++side) {
            mustRun({"ip", "-n", _names[side], "addr", "add", address(side) + "/24", "dev", interface(side)});
            mustRun({"ip", "-n", _names[side], "link", "set", interface(side), "up"});
        }
    } catch (...) {
        remove();
        throw;
    }
}

NamespacePair::~NamespacePair() { remove(); }

std::string NamespacePair::address(int side) const {
    return "10.77." + std::to_string(_subnet) + (side == 0 ? ".1" : ".2");
}

void NamespacePair::remove() {
    for (const auto& name : _names) run({"ip", "netns", "del", name});
}

Child::Child(const std::string& netns, const std::vector<std::string>& argv, const std::string& logPath) {
    const int log = logPath.empty() ? -1 : open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    _pid = spawn(inNamespace(netns, argv), log, true);
    if (log >= 0) close(log);
    if (_pid < 0) throw std::runtime_error("fork failed");
}

Child::~Child() { stop(); }

int Child::stop(int signal) {
    if (_pid <= 0) return _status;
    kill(_pid, signal);
    _status = waitFor(_pid);
    _pid = -1;
    return _status;
}

bool Child::running() {
    if (_pid <= 0) return false;
    if (waitpid(_pid, &_status, WNOHANG) == 0) return true;
    _pid = -1;
    return false;
}

void writePtp4lConfig(const std::string& path, const std::string& udsAddress,
                      const std::vector<std::string>& extraLines) {
    unlink(udsAddress.c_str());
    std::ofstream file(path, std::ios::trunc);
    file << "[global]\nfree_running 1\ntime_stamping software\nuds_address " << udsAddress << "\n";
    for (const auto& line : extraLines) file << line << "\n";
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

bool waitForSocket(const std::string& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    struct stat status;
    while (stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Ptp4l::Ptp4l(const std::string& netns, const std::string& interface, const std::string& configPath,
             const std::string& udsAddress)
    : _child(netns, {"ptp4l", "-f", configPath, "-i", interface, "-m"}, configPath + ".log") {
    if (!waitForSocket(udsAddress) || !_child.running())
        throw std::runtime_error("ptp4l did not start; see " + configPath + ".log");
}

}  // namespace timedtest
