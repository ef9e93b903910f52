// The panel's HTTP side: the token on every request, the methods of each path, bounded bodies.
#pragma once

#include <httplib.h>

#include <string>

#include "state.h"

namespace panel {

inline constexpr std::size_t kMaxBody = 64 * 1024;

void configureServer(httplib::Server& server, PanelState& state, const std::string& token);

}  // namespace panel
