// The HTTP side of the daemon: cpp-httplib serving the protocol, with bounded requests and
// connections and an optional list of the client addresses that may connect.
#pragma once

#include "service.h"

#include <httplib.h>

#include <string>
#include <vector>

namespace timed {

// The largest request body taken, and how many connections are served or wait at a time.
inline constexpr std::size_t kMaxBody = 64 * 1024;
inline constexpr std::size_t kWorkers = 8;
inline constexpr std::size_t kWaitingConnections = 32;

// Routes every request to the protocol. `clients` are the addresses allowed (empty: any).
void configureServer(httplib::Server& server, TimeService& service, const std::vector<std::string>& clients);

}  // namespace timed
