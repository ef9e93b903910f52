/*
 * Sets up cpp-httplib so every request passes through the protocol. A pre-routing check answers
 * 403 to clients not on the allowed list. serve answers 404 to paths outside kServicePrefix and
 * passes the rest to answer, and send writes the Answer as JSON with kMediaType. Connections go to
 * BoundedConnections, whose kWorkers threads take them from a queue capped at kWaitingConnections.
 * The service is captured by reference, so it must outlive the server.
 */
#include "server.h"

#include "protocol.h"

#include <arpa/inet.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace timed {
namespace {

// A fixed set of workers with a bounded queue of accepted connections. When the queue is full the
// accepting thread waits, so further connections wait in the kernel's backlog instead of holding
// file descriptors and memory here.
class BoundedConnections final : public httplib::TaskQueue {
public:
    BoundedConnections() {
        for (std::size_t i = 0; i < kWorkers; ++i) _workers.emplace_back([this] { work(); });
    }
    ~BoundedConnections() override { shutdown(); }

    void enqueue(std::function<void()> connection) override {
        std::unique_lock<std::mutex> hold(_mutex);
        // Blocks the accepting thread while kWaitingConnections wait; the notify on _space after
        // each pop wakes it.
        _space.wait(hold, [this] { return _queue.size() < kWaitingConnections; });
        _queue.push_back(std::move(connection));
        _ready.notify_one();
    }

    void shutdown() override {
        {
            const std::lock_guard<std::mutex> hold(_mutex);
            _stopping = true;
        }
        _ready.notify_all();
        // The joinable check lets shutdown run a second time, as the destructor calls it too,
        // without joining a thread twice.
        for (std::thread& worker : _workers)
            if (worker.joinable()) worker.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> connection;
            {
                std::unique_lock<std::mutex> hold(_mutex);
                _ready.wait(hold, [this] { return _stopping || !_queue.empty(); });
                // A worker returns only when stopping and the queue is empty, so connections
                // already queued are still served before it ends.
                if (_queue.empty()) return;
                connection = std::move(_queue.front());
                _queue.pop_front();
            }
            // Notified before the connection runs, so the accepting thread can queue the next one
            // while this one is served.
            _space.notify_one();
            connection();
        }
    }

    std::mutex _mutex;
    std::condition_variable _ready, _space;
    std::deque<std::function<void()>> _queue;
    std::vector<std::thread> _workers;
    bool _stopping = false;
};

// An address as bytes, so that "::1" and "0:0::1" compare equal; empty when it is none.
std::string addressBytes(const std::string& text) {
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
    return {};
}

void send(httplib::Response& response, const Answer& answer) {
    response.status = answer.status;
    response.set_content(printJson(answer.body.get()), kMediaType);
}

void serve(TimeService& service, const httplib::Request& request, httplib::Response& response) {
    Request call{request.method, request.path, {}, request.has_param("attribute"), request.body};
    if (call.hasAttribute) call.attribute = request.get_param_value("attribute");
    // Paths outside the prefix get a bare {} with 404, not the error envelope.
    if (request.path.compare(0, std::string(kServicePrefix).size(), kServicePrefix) != 0) {
        Json body(cJSON_CreateObject());
        send(response, {404, std::move(body)});
        return;
    }
    send(response, answer(service, call));
}

}  // namespace

void configureServer(httplib::Server& server, TimeService& service, const std::vector<std::string>& clients) {
    server.new_task_queue = [] { return new BoundedConnections; };
    // SO_REUSEADDR alone: cpp-httplib's default adds SO_REUSEPORT, with which a second daemon
    // binds the port in use and takes a share of its clients.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(kMaxBody);
    // Five-second read and write timeouts and the keep-alive limits (5 s idle, 100 requests) keep
    // one client from holding a worker for long.
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(100);
    std::vector<std::string> allowed;
    for (const std::string& client : clients) allowed.push_back(addressBytes(client));
    server.set_pre_routing_handler([allowed](const httplib::Request& request, httplib::Response& response) {
        // An empty list allows everyone. Otherwise the remote address is compared as bytes, and
        // Unhandled lets the request go on to routing.
        if (allowed.empty() ||
            std::find(allowed.begin(), allowed.end(), addressBytes(request.remote_addr)) != allowed.end())
            return httplib::Server::HandlerResponse::Unhandled;
        response.status = 403;
        return httplib::Server::HandlerResponse::Handled;
    });
    const auto handler = [&service](const httplib::Request& request, httplib::Response& response) {
        serve(service, request, response);
    };
    // Matches any path, so the protocol decides every 404 and 405. POST and DELETE are routed too,
    // so they also get the protocol's error envelope.
    const char* everything = R"([\s\S]*)";
    server.Get(everything, handler).Put(everything, handler).Post(everything, handler).Delete(everything, handler);
}

}  // namespace timed
