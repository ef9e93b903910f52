/*
 * Wraps one overlapped named-pipe instance at a time: listen creates it and starts an asynchronous
 * connect that sets ready(); accept moves the handle into a PipeLink.
 */
#include "listener.h"

#include "pipe_link.h"

#include <cstdio>

namespace devd {

Listener::Listener(std::string path, bool device, bool first) : _path(std::move(path)), _device(device), _first(first) {
    _connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

Listener::~Listener() {
    if (_instance != INVALID_HANDLE_VALUE) {
        // The pending connect writes into the member OVERLAPPED, so it is cancelled and waited out
        // before closing.
        CancelIoEx(_instance, &_connect);
        DWORD ignored = 0;
        GetOverlappedResult(_instance, &_connect, &ignored, TRUE);
        CloseHandle(_instance);
    }
    if (_connect.hEvent) CloseHandle(_connect.hEvent);
}

bool Listener::listen() {
    const DWORD type = _device ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
    // Only the first instance of a run claims the name exclusively.
    const DWORD first = _first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0;
    _instance = CreateNamedPipeA(_path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first, type | PIPE_WAIT,
                                 PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
    if (_instance == INVALID_HANDLE_VALUE || !_connect.hEvent) return fail("cannot make the pipe");
    _first = false;
    // The manual-reset event may still be set from the last connection.
    ResetEvent(_connect.hEvent);
    // A client that opened the instance before ConnectNamedPipe gives ERROR_PIPE_CONNECTED and no
    // pending I/O, so the event is set by hand for ready().
    _connectedAtOnce = ConnectNamedPipe(_instance, &_connect) || GetLastError() == ERROR_PIPE_CONNECTED;
    if (_connectedAtOnce) SetEvent(_connect.hEvent);
    if (_connectedAtOnce || GetLastError() == ERROR_IO_PENDING) return true;
    fail("cannot wait for a client");
    CloseHandle(_instance);
    _instance = INVALID_HANDLE_VALUE;
    return false;
}

std::unique_ptr<Link> Listener::accept() {
    DWORD ignored = 0;
    const bool connected = _connectedAtOnce || GetOverlappedResult(_instance, &_connect, &ignored, FALSE);
    const HANDLE instance = _instance;
    _instance = INVALID_HANDLE_VALUE;
    if (connected) return std::make_unique<PipeLink>(instance);
    CloseHandle(instance);
    return nullptr;
}

bool Listener::fail(const char* what) {
    std::fprintf(stderr, "tiktal_devd: %s %s: error %lu\n", what, _path.c_str(), GetLastError());
    return false;
}

}  // namespace devd
