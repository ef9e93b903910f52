// The daemon's read-only soft front panel (--panel ADDRESS:PORT): a session of the library on the
// daemon's own references, served to a browser as `tiktal panel` serves one, every change refused.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "panel.h"

namespace timed {

class FrontPanel {
public:
    // `resource`: sync://ADDRESS:PORT/DEVICE of the daemon itself.
    FrontPanel(std::string resource, panel::Listen listen);
    // Opens the session once `daemon` serves, then serves the panel and prints "panel at URL". A
    // failure is printed, and stops the daemon with SIGTERM.
    void start(httplib::Server& daemon);
    // Stops the panel and closes its session; false when the panel failed.
    bool finish();

private:
    void run(httplib::Server& daemon);
    // Opens the session and binds; false after a failure, which it prints. Nothing when stopping.
    bool open();

    const std::string resource_;
    const panel::Listen listen_;
    std::mutex mutex_;
    std::unique_ptr<panel::Panel> panel_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

// The resource of the daemon listening on `listen` (ADDRESS:PORT) for its panel: an address of
// any interface becomes loopback.
std::string ownResource(const std::string& address, int port, const std::string& device);

}  // namespace timed
