// The ptp4l instances of the daemon: one child process per enabled time reference, with a
// configuration file and a management socket of its own, restarted with back-off when it dies.
#pragma once

#include "settings.h"

#include <memory>
#include <string>

namespace timed {

struct SupervisorOptions {
    std::string program = "/usr/sbin/ptp4l";  // the ptp4l to run
    std::string runDirectory;                 // configuration files and sockets of the instances
};

class Supervisor {
public:
    explicit Supervisor(const SupervisorOptions& options);
    ~Supervisor();  // stops every instance
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    // Writes the instance's configuration file (crash-safe) and starts it; an instance of that
    // name that runs already is stopped first. Does nothing for a disabled reference but stop it.
    void start(const TimeReferenceSettings& reference);
    // Stops the instance of that name, if any: SIGTERM, then SIGKILL after 2 s.
    void stop(const std::string& name);
    void stopAll();

    // Where the instance of that name listens for management messages, and where the daemon's
    // own client socket for it is bound.
    std::string serverSocket(const std::string& name) const;
    std::string clientSocket(const std::string& name) const;
    // The process id of the running instance, 0 when none runs (for example between restarts).
    int pid(const std::string& name) const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace timed
