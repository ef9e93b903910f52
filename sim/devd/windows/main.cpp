// tiktal_devd.exe: a stand-in for the timing module's kernel driver, for tests and the simulated
// machine on Windows.
//
//   tiktal_devd --pipe NAME
//
// Serves the driver's request packets on the message pipe \\.\pipe\NAME (one message per request
// and per answer) and the test controls on the byte pipe \\.\pipe\NAME-control, a pipe instance
// per connection. Once both accept connections it prints the one line "listening on
// \\.\pipe\NAME". Ctrl-C, Ctrl-Break or the end of its standard input (the parent closed it, or
// died) stop it: every connection ends, and it exits with status 0. README.md describes the rest.
#include "connections.h"
#include "daemon.h"
#include "pipe_link.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set when the daemon is to stop.
HANDLE gStop = nullptr;

BOOL WINAPI onConsoleControl(DWORD) {
    SetEvent(gStop);
    return TRUE;
}

// Stops the daemon when standard input reaches its end or fails; a daemon started without any
// standard input stops on Ctrl-C or Ctrl-Break only.
void watchStandardInput() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
    std::thread([input] {
        char buffer[256];
        DWORD got = 0;
        while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        }
        SetEvent(gStop);
    }).detach();
}

// The pipe name: 1 to 200 characters, no backslash (the kernel keeps names to 256 characters, and
// the control pipe's is longer by 8).
bool readArguments(int argc, char** argv, std::string& name) {
    if (argc == 3 && std::string(argv[1]) == "--pipe") name = argv[2];
    if (name.empty() || name.size() > 200 || name.find('\\') != std::string::npos) {
        std::fprintf(stderr, "usage: tiktal_devd --pipe NAME\n");
        return false;
    }
    return true;
}

// Instances of each pipe that wait for a client at once: a client finds one free (instead of
// ERROR_PIPE_BUSY) while the daemon makes the next, as long as fewer open it at the same moment.
constexpr int kWaitingInstances = 8;

// An instance of one of the daemon's pipes that waits for a client, made again once it has one.
class Listener {
public:
    Listener(std::string path, bool device, bool first) : _path(std::move(path)), _device(device), _first(first) {
        _connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~Listener() {
        if (_instance != INVALID_HANDLE_VALUE) {
            CancelIoEx(_instance, &_connect);
            DWORD ignored = 0;
            GetOverlappedResult(_instance, &_connect, &ignored, TRUE);
            CloseHandle(_instance);
        }
        if (_connect.hEvent) CloseHandle(_connect.hEvent);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool device() const { return _device; }
    HANDLE ready() const { return _connect.hEvent; }

    // Makes the next instance and waits for its client; false after saying why on standard error.
    // The first instance fails when a pipe of that name exists: another daemon serves it.
    bool listen() {
        const DWORD type = _device ? PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE : PIPE_TYPE_BYTE | PIPE_READMODE_BYTE;
        const DWORD first = _first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0;
        _instance = CreateNamedPipeA(_path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first, type | PIPE_WAIT,
                                     PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
        if (_instance == INVALID_HANDLE_VALUE || !_connect.hEvent) return fail("cannot make the pipe");
        _first = false;
        ResetEvent(_connect.hEvent);
        _connectedAtOnce = ConnectNamedPipe(_instance, &_connect) || GetLastError() == ERROR_PIPE_CONNECTED;
        if (_connectedAtOnce) SetEvent(_connect.hEvent);
        if (_connectedAtOnce || GetLastError() == ERROR_IO_PENDING) return true;
        fail("cannot wait for a client");
        CloseHandle(_instance);
        _instance = INVALID_HANDLE_VALUE;
        return false;
    }

    // The connected instance once ready() is set, or null when its client went away first.
    std::unique_ptr<devd::Link> accept() {
        DWORD ignored = 0;
        const bool connected = _connectedAtOnce || GetOverlappedResult(_instance, &_connect, &ignored, FALSE);
        const HANDLE instance = _instance;
        _instance = INVALID_HANDLE_VALUE;
        if (connected) return std::make_unique<devd::PipeLink>(instance);
        CloseHandle(instance);
        return nullptr;
    }

private:
    bool fail(const char* what) {
        std::fprintf(stderr, "tiktal_devd: %s %s: error %lu\n", what, _path.c_str(), GetLastError());
        return false;
    }

    const std::string _path;
    const bool _device;  // the device's message pipe, else the control's byte pipe
    bool _first;
    bool _connectedAtOnce = false;
    HANDLE _instance = INVALID_HANDLE_VALUE;
    OVERLAPPED _connect{};
};

// Hands each client to a connection of its own until the stop.
void acceptUntilStopped(devd::Daemon& daemon, devd::Connections& connections,
                        const std::vector<std::unique_ptr<Listener>>& listeners) {
    std::vector<HANDLE> watched{gStop};
    for (const auto& listener : listeners) watched.push_back(listener->ready());
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(watched.size()), watched.data(), FALSE, INFINITE);
        if (woke <= WAIT_OBJECT_0 || woke >= WAIT_OBJECT_0 + watched.size()) return;
        Listener& listener = *listeners[woke - WAIT_OBJECT_0 - 1];
        if (auto link = listener.accept()) {
            if (listener.device())
                connections.start(std::move(link), [&daemon](devd::Link& l) { devd::serveDevice(daemon, l); });
            else
                connections.start(std::move(link), [&daemon](devd::Link& l) { devd::serveControl(daemon, l); });
        }
        // Out of pipe instances, say: let connections end, and try again.
        while (!listener.listen())
            if (WaitForSingleObject(gStop, 100) == WAIT_OBJECT_0) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string name;
    if (!readArguments(argc, argv, name)) return 2;
    gStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!gStop || !SetConsoleCtrlHandler(onConsoleControl, TRUE)) {
        std::fprintf(stderr, "tiktal_devd: cannot take Ctrl-C: error %lu\n", GetLastError());
        return 1;
    }
    const std::string path = "\\\\.\\pipe\\" + name;
    // Wine makes a first instance of a name in use all the same: ask whether the pipe exists.
    if (WaitNamedPipeA(path.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
        std::fprintf(stderr, "tiktal_devd: %s is served already\n", path.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<Listener>> listeners;
    for (int i = 0; i < 2 * kWaitingInstances; ++i) {
        const bool device = i < kWaitingInstances;
        listeners.push_back(std::make_unique<Listener>(device ? path : path + "-control", device, i % kWaitingInstances == 0));
        if (!listeners.back()->listen()) return 1;
    }

    devd::Daemon daemon;
    devd::Connections connections;
    _setmode(_fileno(stdout), _O_BINARY);  // the line ends in "\n" alone, as on Linux
    std::printf("listening on %s\n", path.c_str());
    std::fflush(stdout);
    watchStandardInput();
    acceptUntilStopped(daemon, connections, listeners);

    daemon.lifetime.stop();  // delays end at once
    connections.stopAll();
    return 0;
}
