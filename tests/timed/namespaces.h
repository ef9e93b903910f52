// Test support for tiktal-timed: two network namespaces joined by a veth pair, programs run
// inside them as child processes, and real ptp4l instances that never steer the host's clock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace timedtest {

// Why network namespaces cannot be made here ("" when they can): not root, or `ip netns add` fails.
std::string namespacesUnavailable();

// Runs a program to its end with its output discarded; its exit status, or -1.
int run(const std::vector<std::string>& argv);
// Runs a program to its end and returns what it wrote on standard output.
std::string capture(const std::vector<std::string>& argv);

// Two namespaces "<prefix>a" and "<prefix>b" (the prefix holds the pid), lo up in both, and a veth
// pair between them: interface(0) in name(0) with address(0) 10.77.X.1/24, interface(1) in name(1)
// with 10.77.X.2/24. Deleted, with their interfaces, on destruction; leftovers of the same names
// are deleted first. Throws std::runtime_error when a step fails.
class NamespacePair {
public:
    NamespacePair();
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    const std::string& name(int side) const { return _names[side]; }
    std::string interface(int side) const { return side == 0 ? "veth0" : "veth1"; }
    std::string address(int side) const;

private:
    void remove();
    std::string _names[2];
    int _subnet;
};

// A program running in a namespace (or in this one when the namespace is ""); its output goes to
// `logPath` when given. Killed with SIGTERM and waited for on destruction.
class Child {
public:
    Child(const std::string& netns, const std::vector<std::string>& argv, const std::string& logPath = "");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return _pid; }
    // Sends `signal` and waits; the wait status.
    int stop(int signal = 15);
    bool running();

private:
    pid_t _pid = -1;
    int _status = 0;
};

// Writes a ptp4l configuration: `free_running 1`, `time_stamping software`, the given uds_address,
// then `extraLines` (e.g. "domainNumber 7"), all in [global].
void writePtp4lConfig(const std::string& path, const std::string& udsAddress,
                      const std::vector<std::string>& extraLines = {});
// True once a socket exists at `path`, false after `limit`.
bool waitForSocket(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A ptp4l with `configPath` on `interface` of `netns`, logging to `configPath`.log; started when
// its uds_address socket exists (throws std::runtime_error when it does not appear).
class Ptp4l {
public:
    Ptp4l(const std::string& netns, const std::string& interface, const std::string& configPath,
          const std::string& udsAddress);
    pid_t pid() const { return _child.pid(); }

private:
    Child _child;
};

}  // namespace timedtest
