#include "socket_link.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace devd {

SocketLink::~SocketLink() { close(_fd); }

// True when the peer has closed its end, or this end was shut down for a stop.
bool SocketLink::hungUp() const {
    pollfd state{_fd, POLLRDHUP, 0};
    return poll(&state, 1, 0) == 1 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// A message of no bytes is one (and is refused) unless the peer has gone, since recv gives 0 for
// both; on the stream socket, 0 is always the end.
bool SocketLink::receive(Bytes& message, std::size_t room) {
    message.resize(room);
    for (;;) {
        const ssize_t got = recv(_fd, message.data(), message.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || (got == 0 && hungUp())) return false;
        message.resize(static_cast<std::size_t>(got));
        return true;
    }
}

bool SocketLink::send(const std::uint8_t* data, std::size_t size) {
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t wrote = ::send(_fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool SocketLink::await(const Event& event) {
    for (;;) {
        pollfd watched[] = {{_fd, POLLRDHUP, 0}, {static_cast<int>(event.native()), POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (watched[0].revents != 0) return false;
        if (watched[1].revents != 0) return true;
    }
}

void SocketLink::cut() { shutdown(_fd, SHUT_RDWR); }

}  // namespace devd
