// What each attribute key of a time reference means in linuxptp: the data-set member it is read
// from, or the daemon setting it comes from, and how a written text becomes a ptp4l setting.
#pragma once

#include "json.h"
#include "management/client.h"
#include "supervision/settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timed {

// The data sets of one instance, each asked for at most once while one request is answered.
class Readings {
public:
    explicit Readings(ManagementClient& client) : _client(client) {}
    const DefaultDataSet& defaults();
    const CurrentDataSet& current();
    const ParentDataSet& parent();
    const PortDataSet& port();
    const PortDataSetNp& portNp();

private:
    ManagementClient& _client;
    std::optional<DefaultDataSet> _defaults;
    std::optional<CurrentDataSet> _current;
    std::optional<ParentDataSet> _parent;
    std::optional<PortDataSet> _port;
    std::optional<PortDataSetNp> _portNp;
};

// The keys a time reference of this type has, in the order an answer lists them.
std::vector<std::string> keysOf(const std::string& type);
// True when the key's value comes from the running instance, not from the settings.
bool readsInstance(const std::string& key);

// The key's value. Throws ServiceFailure for a key the type lacks (404) or one linuxptp has no
// source for, and ManagementError when the instance does not answer as it must.
Json readKey(const TimeReferenceSettings& reference, Readings& readings, const std::string& key);

// A value that ptp4l takes at run time, through a SET of this management identifier.
struct RuntimeSet {
    ManagementId id;
    std::uint32_t value;
};

// Applies a written text to the reference's settings. Returns the SET that makes a running instance
// take it, or nothing when the instance must be restarted (or started, or stopped) instead.
// Throws ServiceFailure for a read-only key, a key the type lacks, or a text that does not fit.
std::optional<RuntimeSet> writeKey(TimeReferenceSettings& reference, const std::string& key, const std::string& text);

// The instance's domain number and transport-specific value, which its management messages carry.
std::uint8_t domainNumberOf(const TimeReferenceSettings& reference);
std::uint8_t transportSpecificOf(const TimeReferenceSettings& reference);

// Whether the type is one of the two 802.1AS types.
bool isGptp(const std::string& type);

}  // namespace timed
