/*
 * Keeps one thread per served link in a shared list. Each thread runs `serve`, then, under
 * `_lock`, drops its link and marks itself done. `start` joins finished threads before adding a
 * new one, and `stopAll` cuts the links still open and joins every thread. The lock orders a
 * thread's close against `stopAll`'s cut.
 */
#include "connections.h"

#include <vector>

namespace devd {

Connections::~Connections() { stopAll(); }

void Connections::start(std::unique_ptr<Link> link, std::function<void(Link& link)> serve) {
    joinEnded();
    auto connection = std::make_shared<Connection>();
    connection->link = std::move(link);
    std::lock_guard<std::mutex> guard(_lock);
    // The thread closes its link under the lock, so stopAll never cuts a link that was closed
    // meanwhile.
    connection->thread = std::thread([this, connection, serve = std::move(serve)] {
        serve(*connection->link);
        std::lock_guard<std::mutex> done(_lock);
        connection->link.reset();
        connection->done = true;
    });
    _open.push_back(std::move(connection));
}

void Connections::joinEnded() {
    std::vector<std::shared_ptr<Connection>> ended;
    {
        std::lock_guard<std::mutex> guard(_lock);
        for (auto it = _open.begin(); it != _open.end();) {
            if ((*it)->done) {
                ended.push_back(*it);
                it = _open.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : ended) connection->thread.join();
}

void Connections::stopAll() {
    std::list<std::shared_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> guard(_lock);
        for (auto& connection : _open)
            if (!connection->done) connection->link->cut();
        all.swap(_open);
    }
    // The joins come after the lock is released, because a finishing thread takes `_lock` to mark
    // itself done and would wait forever.
    for (auto& connection : all) connection->thread.join();
}

}  // namespace devd
