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
#include "listener.h"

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

// Hands each client to a connection of its own until the stop.
void acceptUntilStopped(devd::Daemon& daemon, devd::Connections& connections,
                        const std::vector<std::unique_ptr<devd::Listener>>& listeners) {
    std::vector<HANDLE> watched{gStop};
    for (const auto& listener : listeners) watched.push_back(listener->ready());
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(watched.size()), watched.data(), FALSE, INFINITE);
        if (woke <= WAIT_OBJECT_0 || woke >= WAIT_OBJECT_0 + watched.size()) return;
        devd::Listener& listener = *listeners[woke - WAIT_OBJECT_0 - 1];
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
    std::vector<std::unique_ptr<devd::Listener>> listeners;
    for (int i = 0; i < 2 * devd::kWaitingInstances; ++i) {
        const bool device = i < devd::kWaitingInstances;
        listeners.push_back(
            std::make_unique<devd::Listener>(device ? path : path + "-control", device, i % devd::kWaitingInstances == 0));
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
