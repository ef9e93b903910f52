// A connection of one of the daemon's Unix sockets: the device's seqpacket socket or the
// control's stream socket.
#pragma once

#include "link.h"

namespace devd {

class SocketLink final : public Link {
public:
    explicit SocketLink(int fd) : _fd(fd) {}
    ~SocketLink() override;

    bool receive(Bytes& message, std::size_t room) override;
    bool send(const std::uint8_t* data, std::size_t size) override;
    bool await(const Event& event) override;
    void cut() override;

private:
    bool hungUp() const;

    const int _fd;
};

}  // namespace devd
