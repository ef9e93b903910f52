// The configuration file of a reference's ptp4l instance and the paths of its sockets.
#pragma once

#include <string>

#include "settings.h"

namespace timed {

// The longest path a Unix socket address holds (sun_path less its terminating NUL).
constexpr std::size_t kMaxSocketPath = 107;

std::string instanceConfigPath(const std::string& runDirectory, const std::string& name);
std::string instanceServerSocket(const std::string& runDirectory, const std::string& name);
std::string instanceClientSocket(const std::string& runDirectory, const std::string& name);

// The text of the instance's configuration file: the daemon's own settings, the gPTP profile for
// the 802.1AS types, then the reference's ptp4l settings (each key once, the reference's value
// winning), then the section of its interface.
std::string instanceConfig(const std::string& runDirectory, const TimeReferenceSettings& reference);

}  // namespace timed
