// One accepted connection, as the serving code sees it: a Unix socket on Linux, a named-pipe
// instance on Windows. The device's connections carry whole messages, the control's a stream of
// bytes.
#pragma once

#include "event.h"
#include "wire.h"

#include <cstddef>
#include <cstdint>

namespace devd {

class Link {
public:
    virtual ~Link() = default;  // closes the connection

    // Receives the next message, cut to `room` bytes when longer (on a stream: the bytes that
    // arrived, at most `room`); false at the end of the connection.
    virtual bool receive(Bytes& message, std::size_t room) = 0;
    // Sends all `size` bytes, as one message on a message connection; false when it cannot.
    virtual bool send(const std::uint8_t* data, std::size_t size) = 0;
    // Sleeps until `event` is set (true) or the peer goes away or the link is cut (false). A
    // message that arrives meanwhile is kept for the next receive.
    virtual bool await(const Event& event) = 0;
    // Called from another thread: ends the connection, so that the calls above return false.
    virtual void cut() = 0;
};

}  // namespace devd
