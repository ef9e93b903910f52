// tiktal-timed: serves the time references of this host over the sync:// protocol, from ptp4l
// instances that it runs and asks itself.
//
//   tiktal-timed --config FILE [--run-dir DIR] [--ptp4l PROGRAM] [--panel ADDRESS:PORT]
//
// Prints "listening on ADDRESS:PORT" once it accepts connections (port 0 in the configuration picks
// a free one), then with --panel "panel at URL" once its read-only soft front panel serves. SIGTERM or SIGINT stop the server and every ptp4l instance; exit status 0.
#include "errors.h"
#include "front_panel.h"
#include "server.h"
#include "service.h"
#include "supervision/settings.h"
#include "supervision/supervisor.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

// The command-line settings. Each option takes exactly one value, and only config has no default.
struct Arguments {
    std::string config;
    std::string runDirectory = "/run/tiktal-timed";
    std::string ptp4l = "/usr/sbin/ptp4l";
    std::string panel;  // ADDRESS:PORT of the read-only panel, or none
};

bool readArguments(int argc, char** argv, Arguments& arguments) {
    // Options come in pairs after the program name, so an even argc means an option lacks its
    // value. Example: "tiktal-timed --config a.conf" has argc 3. A repeated option keeps its last
    // value.
    bool usage = argc % 2 == 0;
    for (int i = 1; !usage && i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--config")
            arguments.config = argv[i + 1];
        else if (option == "--run-dir")
            arguments.runDirectory = argv[i + 1];
        else if (option == "--ptp4l")
            arguments.ptp4l = argv[i + 1];
        else if (option == "--panel")
            arguments.panel = argv[i + 1];
        else
            usage = true;
    }
    try {
        // The parsed listen value is thrown away here; the call only rejects a malformed --panel
        // early, before the configuration is loaded.
        if (!usage && !arguments.panel.empty()) panel::parseListen(arguments.panel);
    } catch (const cli::UsageError& error) {
        std::fprintf(stderr, "tiktal-timed: --panel: %s\n", error.what());
        usage = true;
    }
    // A missing --config is a usage error as well; main turns false into exit status 2.
    if (!usage && !arguments.config.empty()) return true;
    std::fprintf(stderr, "usage: tiktal-timed --config FILE [--run-dir DIR] [--ptp4l PROGRAM] [--panel ADDRESS:PORT]\n");
    return false;
}

// "A.B.C.D:PORT" or "[IPv6]:PORT", as the settings checked it.
void splitListen(const std::string& listen, std::string& address, int& port) {
    // rfind keeps the colons of an IPv6 address in the address part. Example: "[::1]:8080" gives
    // address "::1" and port 8080.
    const std::size_t colon = listen.rfind(':');
    address = listen.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[') address = address.substr(1, address.size() - 2);
    port = std::stoi(listen.substr(colon + 1));
}

// The caller must call this before any thread exists, so every later thread inherits the blocked
// mask and only sigwait receives SIGTERM and SIGINT. Ignoring SIGPIPE turns a write to a closed
// connection into an error instead of an exit.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signals;
}

// A signal can arrive before the server runs, so the loop retries every millisecond until the
// server runs. It gives up once finished shows that the server has returned.
void stopOnSignal(const sigset_t& signals, httplib::Server& server, const std::atomic<bool>& finished) {
    int received = 0;
    sigwait(&signals, &received);
    while (!finished) {
        if (server.is_running()) {
            server.stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int serve(const Arguments& arguments, timed::Settings settings, const sigset_t& signals) {
    timed::Supervisor supervisor({arguments.ptp4l, arguments.runDirectory});
    // These are copied out before settings is moved into the service.
    const std::string listen = settings.listen;
    const std::vector<std::string> clients = settings.clients;
    const std::string device = settings.device;
    timed::TimeService service(std::move(settings), arguments.config, supervisor);
    httplib::Server server;
    timed::configureServer(server, service, clients);
    std::string address;
    int port = 0;
    splitListen(listen, address, port);
    // Port 0 lets bind_to_any_port pick the port and return it. A fixed port maps success to that
    // port and failure to -1, so bound always holds the real port or a failure.
    const int bound = port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
    if (bound <= 0) {
        std::fprintf(stderr, "tiktal-timed: cannot listen on %s: %s\n", listen.c_str(), std::strerror(errno));
        return 1;
    }
    // The instances start only after the bind succeeded; a failed bind returns before any ptp4l
    // runs.
    service.startInstances();
    std::atomic<bool> finished{false};
    std::thread waiter(stopOnSignal, std::cref(signals), std::ref(server), std::cref(finished));
    // An IPv6 address is printed in brackets, so "::1" and port 8080 show as "[::1]:8080".
    const std::string shown = address.find(':') == std::string::npos ? address : "[" + address + "]";
    std::printf("listening on %s:%d\n", shown.c_str(), bound);
    std::fflush(stdout);
    std::optional<timed::FrontPanel> panel;
    if (!arguments.panel.empty()) {
        // The panel's session connects to the bound port, which differs from the configured one
        // when that was 0.
        panel.emplace(timed::ownResource(address, bound, device), panel::parseListen(arguments.panel));
        panel->start(server);
    }
    // This blocks until the waiter stops the server, or until listening fails.
    const bool listened = server.listen_after_bind();
    finished = true;
    // The waiter may still be blocked in sigwait; SIGTERM stays blocked and pending for it, which
    // wakes it, and finished then ends its loop.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    // The panel is finished only after the server has returned.
    const bool paneled = !panel || panel->finish();
    return listened && paneled ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!readArguments(argc, argv, arguments)) return 2;
    timed::Settings settings;
    try {
        settings = timed::loadSettings(arguments.config);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tiktal-timed: %s: %s\n", arguments.config.c_str(), e.what());
        return 2;
    }
    // An existing directory is accepted as it is; a new one is made readable only by this user.
    if (mkdir(arguments.runDirectory.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "tiktal-timed: %s: %s\n", arguments.runDirectory.c_str(), std::strerror(errno));
        return 2;
    }
    // serve creates the server's and the supervisor's threads, so the signals must be blocked
    // before it runs.
    const sigset_t signals = blockStopSignals();  // the server's threads and the supervisor's too
    try {
        return serve(arguments, std::move(settings), signals);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tiktal-timed: %s\n", e.what());
        return 1;
    }
}
