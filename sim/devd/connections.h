// The threads that serve the accepted connections, one each, and their links, so that a stop can
// cut every link and wait for every thread.
#pragma once

#include "link.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace devd {

class Connections {
public:
    ~Connections();
    // Serves `link` on a thread of its own with `serve`, then closes it. Joins the threads of
    // connections that have ended.
    void start(std::unique_ptr<Link> link, std::function<void(Link& link)> serve);
    // Cuts every open link, which ends its connection, and joins every thread.
    void stopAll();

private:
    struct Connection {
        std::unique_ptr<Link> link;
        bool done = false;  // guarded by _lock; set when the link is closed
        std::thread thread;
    };
    void joinEnded();

    std::mutex _lock;
    std::list<std::shared_ptr<Connection>> _open;
};

}  // namespace devd
