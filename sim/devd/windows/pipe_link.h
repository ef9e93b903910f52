// A connected instance of one of the daemon's named pipes, opened for overlapped I/O: the device's
// message pipe or the control's byte pipe. Every sleep also wakes on the link's cut.
#pragma once

#include "link.h"

#include <windows.h>

namespace devd {

class PipeLink final : public Link {
public:
    explicit PipeLink(HANDLE pipe);
    ~PipeLink() override;  // closes the instance
    PipeLink(const PipeLink&) = delete;
    PipeLink& operator=(const PipeLink&) = delete;

    bool receive(Bytes& message, std::size_t room) override;
    bool send(const std::uint8_t* data, std::size_t size) override;
    bool await(const Event& event) override;
    void cut() override;

private:
    // Starts reading the next message unless a read is under way; false when the pipe is broken.
    bool startRead(std::size_t room);
    // Sleeps until the operation `io` completes (true) or the link is cut (false, the operation
    // cancelled).
    bool complete(OVERLAPPED& io);
    // Reads and drops the rest of a message longer than the room of its read.
    bool dropRest();

    const HANDLE _pipe;
    const HANDLE _cut;  // manual-reset event, set by cut()
    OVERLAPPED _read{};
    OVERLAPPED _write{};
    bool _reading = false;  // a read of _buffer is under way or done and not yet taken
    Bytes _buffer;
};

}  // namespace devd
