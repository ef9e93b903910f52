// Where the panel listens, and the token that every request must carry.
#pragma once

#include <string>

namespace panel {

struct Listen {
    std::string address = "127.0.0.1";  // without brackets
    int port = 0;                       // 0: a free port
};

// "A.B.C.D:PORT" or "[IPv6]:PORT"; throws cli::UsageError.
Listen parseListen(const std::string& text);
bool isLoopback(const std::string& address);
// address:port as a URL has it, with an IPv6 address in brackets.
std::string hostPort(const std::string& address, int port);
// 32 lower-case hexadecimal digits from the system's random source.
std::string newToken();

}  // namespace panel
