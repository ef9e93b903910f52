// One connection of the test controls: a JSON command per line, each answered by one line.
#include "controls.h"
#include "daemon.h"

namespace devd {
namespace {

// A command line longer than this is refused and ends the connection.
constexpr std::size_t kLineLimit = 65536;
constexpr std::size_t kReadRoom = 4096;

bool sendLine(Link& link, std::string line) {
    line += '\n';
    return link.send(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
}

}  // namespace

void serveControl(Daemon& daemon, Link& link) {
    std::string pending;
    Bytes received;
    for (;;) {
        const std::size_t end = pending.find('\n');
        if (end != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!sendLine(link, runControl(daemon, line))) break;
            continue;
        }
        if (pending.size() > kLineLimit) {
            sendLine(link, R"({"ok":false,"error":"command line too long"})");
            break;
        }
        if (!link.receive(received, kReadRoom)) break;
        pending.append(received.begin(), received.end());
    }
}

}  // namespace devd
