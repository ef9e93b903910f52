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
// Runs a program to its end: its exit status (-1 when it did not exit), or what it wrote on
// standard output.
int run(const std::vector<std::string>& argv);
std::string capture(const std::vector<std::string>& argv);

// Namespaces name(0) and name(1) (named after the pid), lo up in both, and a veth pair between
// them (interface(side) in name(side), 10.77.X.1 and .2/24). Deleted on destruction; throws
// std::runtime_error when a step fails.
class NamespacePair {
public:
    NamespacePair();
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;
    const std::string& name(int side) const { return _names[side]; }
    std::string interface(int side) const { return side == 0 ? "veth0" : "veth1"; }

private:
    void remove();
    std::string _names[2];
};

// A program running in a namespace (this one when "") with its output in `logPath` when given;
// ended with SIGTERM and waited for on destruction.
class Child {
public:
    Child(const std::string& netns, const std::vector<std::string>& argv, const std::string& logPath = "");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running();

private:
    pid_t _pid = -1;
};

// Writes a ptp4l configuration: `free_running 1`, `time_stamping software`, the uds_address, then
// `extraLines`, all in [global].
void writePtp4lConfig(const std::string& path, const std::string& udsAddress,
                      const std::vector<std::string>& extraLines = {});
// True once a socket exists at `path`, false after `limit`.
bool waitForSocket(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A ptp4l with `configPath` on `interface` of `netns`, logging to `configPath`.log; started once
// its socket exists (throws std::runtime_error when it does not appear).
class Ptp4l {
public:
    Ptp4l(const std::string& netns, const std::string& interface, const std::string& configPath,
          const std::string& udsAddress);

private:
    Child _child;
};

}  // namespace timedtest
