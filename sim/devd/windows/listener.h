// The instances of the daemon's named pipes that wait for clients: each is made again once it has
// handed its client over as a link.
#pragma once

#include "link.h"

#include <windows.h>

#include <memory>
#include <string>

namespace devd {

// Instances of each pipe that wait for a client at once: a client finds one free (instead of
// ERROR_PIPE_BUSY) while the daemon makes the next, as long as fewer open it at the same moment.
constexpr int kWaitingInstances = 8;

// An instance of one of the daemon's pipes that waits for a client, made again once it has one.
class Listener {
public:
    Listener(std::string path, bool device, bool first);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool device() const { return _device; }
    HANDLE ready() const { return _connect.hEvent; }

    // Makes the next instance and waits for its client; false after saying why on standard error.
    // The first instance fails when a pipe of that name exists: another daemon serves it.
    bool listen();
    // The connected instance once ready() is set, or null when its client went away first.
    std::unique_ptr<Link> accept();

private:
    bool fail(const char* what);

    const std::string _path;
    const bool _device;  // the device's message pipe, else the control's byte pipe
    bool _first;
    bool _connectedAtOnce = false;
    HANDLE _instance = INVALID_HANDLE_VALUE;
    OVERLAPPED _connect{};
};

}  // namespace devd
