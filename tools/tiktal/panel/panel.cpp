/*
 * Puts one PanelState, its optional standard-error capture and an httplib server together behind
 * Panel, with one token made per panel. Calls go in this order: bind(), then url() and serve() on
 * one thread, with stop() from another. close() takes the state's mutex, so the session is not
 * closed in the middle of a request's calls.
 */
#include "panel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include "server.h"

namespace panel {

struct Panel::Parts {
    // Members are built in declaration order, so capture exists before state takes its address,
    // and capture is destroyed after state.
    Parts(const std::string& resource, bool readOnly, bool captureStderr)
        : capture(captureStderr ? std::make_optional<StderrCapture>() : std::nullopt),
          state(resource, readOnly, capture ? &*capture : nullptr) {}

    std::optional<StderrCapture> capture;  // outlives the session, whose last lines it passes on
    PanelState state;
    httplib::Server server;
    std::string token = newToken();
    std::string address;
    int port = 0;
    std::atomic<bool> served{false};
};

Panel::Panel(const std::string& resource, bool readOnly, bool captureStderr)
    : parts_(std::make_unique<Parts>(resource, readOnly, captureStderr)) {
    configureServer(parts_->server, parts_->state, parts_->token);
}

Panel::~Panel() = default;

void Panel::bind(const Listen& listen) {
    httplib::Server& server = parts_->server;
    // errno is cleared first, so a failure that sets no errno reports "cannot bind" and not an
    // older error.
    errno = 0;
    const int port = listen.port == 0 ? server.bind_to_any_port(listen.address)
                                      : (server.bind_to_port(listen.address, listen.port) ? listen.port : -1);
    if (port <= 0)
        throw std::runtime_error("cannot listen on " + hostPort(listen.address, listen.port) + ": " +
                                 (errno ? std::strerror(errno) : "cannot bind"));
    parts_->address = listen.address;
    parts_->port = port;
}

std::string Panel::url() const {
    return "http://" + hostPort(parts_->address, parts_->port) + "/?token=" + parts_->token;
}

bool Panel::serve() {
    // served is set only after listen_after_bind returns, whether or not it succeeded. This also
    // ends any wait in stop().
    const bool served = parts_->server.listen_after_bind();
    parts_->served = true;
    return served;
}

// The server stops only once it runs: until then, or until serve() has returned, wait.
void Panel::stop() {
    while (!parts_->served) {
        if (parts_->server.is_running()) {
            parts_->server.stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Panel::close() {
    const std::lock_guard<std::mutex> hold(parts_->state.mutex);
    parts_->state.session.close();
}

}  // namespace panel
