/*
 * Parses and formats the panel's listening address and makes its access token from
 * std::random_device.
 */
#include "listen.h"

#include <arpa/inet.h>

#include <cstdio>
#include <random>

#include "errors.h"

namespace panel {

Listen parseListen(const std::string& text) {
    const auto bad = [&] {
        return cli::UsageError("bad listening address \"" + text + "\": expected ADDRESS:PORT, [IPv6]:PORT");
    };
    // The last colon starts the port, so "[::1]:8080" gives "[::1]" and "8080". An IPv6 address
    // without brackets, such as "::1:80", is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw bad();
    Listen listen;
    listen.address = text.substr(0, colon);
    if (listen.address.size() >= 2 && listen.address.front() == '[' && listen.address.back() == ']')
        listen.address = listen.address.substr(1, listen.address.size() - 2);
    else if (listen.address.find(':') != std::string::npos)
        throw bad();
    const std::string port = text.substr(colon + 1);
    unsigned char binary[16];
    if (inet_pton(AF_INET, listen.address.c_str(), binary) != 1 && inet_pton(AF_INET6, listen.address.c_str(), binary) != 1)
        throw bad();
    // At most five digits are checked before std::stoul runs, so it cannot overflow. "0" is
    // accepted and asks for a free port.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) > 65535)
        throw bad();
    listen.port = static_cast<int>(std::stoul(port));
    return listen;
}

bool isLoopback(const std::string& address) {
    in_addr v4{};
    in6_addr v6{};
    // Any IPv4 address whose first byte is 127 counts as loopback.
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string hostPort(const std::string& address, int port) {
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

std::string newToken() {
    std::random_device source;  // getrandom(2) on Linux
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char digits[9];
        // Each of the four 32-bit draws gives eight zero-padded digits, 32 in all.
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(source()));
        token += digits;
    }
    return token;
}

}  // namespace panel
