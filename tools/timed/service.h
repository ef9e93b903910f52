// The time service: the daemon's settings, its ptp4l instances and their management clients, and
// the operations of the protocol on them. Safe for the server's threads to call at the same time.
#pragma once

#include "json.h"
#include "mapping.h"
#include "supervision/settings.h"
#include "supervision/supervisor.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace timed {

class TimeService {
public:
    // `configPath` is where persist() writes the settings.
    TimeService(Settings settings, std::string configPath, Supervisor& supervisor,
                std::chrono::milliseconds managementTimeout = std::chrono::milliseconds(500));

    // Starts the instance of every enabled time reference.
    void startInstances();

    std::string device() const;
    bool readOnly() const;

    // Every service attribute: the time references' names, the selected one and its offset, the
    // API version and the time of the selected reference's clock.
    Json serviceAttributes();
    // Every member of a time reference, or one. Throw ServiceFailure.
    Json timeReference(const std::string& name);
    Json member(const std::string& name, const std::string& key);
    // Writes a member from the text the protocol carries. Throws ServiceFailure.
    void write(const std::string& name, const std::string& key, const std::string& text);
    // Writes the settings to the configuration file, crash-safely. Throws std::exception.
    void persist();

private:
    struct Instance {
        TimeReferenceSettings settings;
        ManagementClient* client;
    };
    Instance instance(const std::string& name);

    const std::string _configPath;
    Supervisor& _supervisor;
    mutable std::mutex _mutex;  // guards _settings
    std::mutex _writing;        // one write at a time, so no write undoes another's settings
    Settings _settings;
    // One client per instance for the daemon's life: no write changes the domain or transport.
    std::map<std::string, std::unique_ptr<ManagementClient>> _clients;
};

}  // namespace timed
