/*
 * Runs the daemon's panel on its own thread. start launches run, which waits for the HTTP daemon,
 * opens the panel under the mutex and serves it. finish sets stopping_, stops the panel under the
 * same mutex, joins the thread and closes the session. A failure sets failed_ and sends the
 * process SIGTERM.
 */
#include "front_panel.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "errors.h"
#include "output.h"

namespace timed {

FrontPanel::FrontPanel(std::string resource, panel::Listen listen)
    : resource_(std::move(resource)), listen_(std::move(listen)) {}

void FrontPanel::start(httplib::Server& daemon) {
    thread_ = std::thread([this, &daemon] { run(daemon); });
}

void FrontPanel::run(httplib::Server& daemon) {
    while (!daemon.is_running() && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (open() && (!panel_ || panel_->serve())) return;
    failed_ = true;
    kill(getpid(), SIGTERM);
}

bool FrontPanel::open() {
    const std::lock_guard<std::mutex> hold(mutex_);
    // This is checked under the mutex that finish takes to stop the panel, so either no panel is
    // made or finish finds panel_ and stops it.
    if (stopping_) return true;
    try {
        auto opened = std::make_unique<panel::Panel>(resource_, true, false);
        opened->bind(listen_);
        panel_ = std::move(opened);
    } catch (const cli::StatusError& error) {
        std::fprintf(stderr, "tiktal-timed: panel: %s: %s %s\n", error.function.c_str(),
                     cli::statusHex(error.status).c_str(), cli::statusMessage(error.status).c_str());
        return false;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tiktal-timed: panel: %s\n", error.what());
        return false;
    }
    std::printf("panel at %s\n", panel_->url().c_str());
    std::fflush(stdout);
    return true;
}

bool FrontPanel::finish() {
    stopping_ = true;
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (panel_) panel_->stop();
    }
    thread_.join();
    try {
        if (panel_) panel_->close();
    } catch (const cli::StatusError& error) {
        std::fprintf(stderr, "tiktal-timed: panel: %s: %s\n", error.function.c_str(), cli::statusHex(error.status).c_str());
    }
    return !failed_;
}

std::string ownResource(const std::string& address, int port, const std::string& device) {
    const std::string host = address == "0.0.0.0" ? "127.0.0.1" : address == "::" ? "::1" : address;
    return "sync://" + panel::hostPort(host, port) + "/" + device;
}

}  // namespace timed
