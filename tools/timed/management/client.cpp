/*
 * Talks to one ptp4l instance over Unix datagrams. The constructor binds the client's own socket
 * path, and each get or set goes through exchange. exchange holds the mutex, takes the next
 * sequence id, sends the built request and waits in await for the answer that matches that
 * sequence and id. Datagrams from other senders and unrelated answers are dropped. A malformed
 * answer is reported only if nothing fitting arrives before the deadline, and a refusal is thrown
 * at once.
 */
#include "client.h"

#include "message.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace timed {
namespace {

using Kind = ManagementError::Kind;
using Clock = std::chrono::steady_clock;

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep a terminating NUL after the zeroed fill, so a path as long as sun_path is
    // rejected. A NUL inside the path would cut it short.
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos)
        throw ManagementError(Kind::Unreachable, "not a usable socket path: \"" + path + "\"");
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

std::string systemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The client's own port identity: the process in the clock identity, a number per client as port.
PortIdentity clientIdentity() {
    // The counter is shared by every client of the process and starts at 1. As a uint16_t it wraps
    // from 65535 to 0.
    static std::atomic<std::uint16_t> nextPort{1};
    PortIdentity identity;
    const auto pid = static_cast<std::uint32_t>(getpid());
    // The process id fills bytes 4 to 7, most significant first. Example: pid 0x00012345 gives 00
    // 01 23 45.
    for (int i = 0; i < 4; ++i) identity.clockIdentity[4 + i] = static_cast<std::uint8_t>(pid >> (24 - 8 * i));
    identity.portNumber = nextPort++;
    return identity;
}

}  // namespace

struct ManagementClient::State {
    ManagementOptions options;
    message::Requester requester;
    sockaddr_un server{};
    int fd = -1;
    std::mutex mutex;
    std::uint16_t sequenceId = 0;

    // Sends a request and returns the data of its matching answer, or throws.
    std::vector<std::uint8_t> exchange(message::Action action, ManagementId id, const std::vector<std::uint8_t>& data);
    void send(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> await(std::uint16_t sequence, ManagementId id);
    bool fromServer(const sockaddr_un& sender, socklen_t length) const;

    template <typename DataSet>
    DataSet get(ManagementId id) {
        // A GET carries a zero-filled body as long as the data set's encoding.
        const auto data = exchange(message::Action::Get, id, std::vector<std::uint8_t>(message::dataSize(id)));
        DataSet result;
        if (!message::decode(data, result))
            throw ManagementError(Kind::Malformed, options.serverPath + " answered a data set of " +
                                                       std::to_string(data.size()) + " bytes");
        return result;
    }
};

ManagementClient::ManagementClient(const ManagementOptions& options) : _state(new State) {
    State& state = *_state;
    state.options = options;
    state.requester = {clientIdentity(), options.domainNumber, options.transportSpecific};
    state.server = unixAddress(options.serverPath);
    const sockaddr_un local = unixAddress(options.clientPath);
    state.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (state.fd < 0) throw ManagementError(Kind::Unreachable, systemError("socket", errno));
    // A socket file left at this path would make bind fail, so it is removed first.
    unlink(options.clientPath.c_str());
    // Mode 0600 limits the client socket to this user. On a failure the descriptor is closed
    // before the error is thrown.
    if (bind(state.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        chmod(options.clientPath.c_str(), 0600) != 0) {
        const int error = errno;
        close(state.fd);
        throw ManagementError(Kind::Unreachable, systemError("binding " + options.clientPath, error));
    }
}

ManagementClient::~ManagementClient() {
    close(_state->fd);
    // This removes the client's socket path, which the constructor created with bind.
    unlink(_state->options.clientPath.c_str());
}

void ManagementClient::State::send(const std::vector<std::uint8_t>& request) {
    const ssize_t sent =
        sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    // A datagram goes out whole or not at all, so a short send is reported as EMSGSIZE.
    if (sent == static_cast<ssize_t>(request.size())) return;
    const int error = sent < 0 ? errno : EMSGSIZE;
    throw ManagementError(Kind::Unreachable, systemError("sending to " + options.serverPath, error));
}

bool ManagementClient::State::fromServer(const sockaddr_un& sender, socklen_t length) const {
    const std::size_t offset = offsetof(sockaddr_un, sun_path);
    if (length <= offset || sender.sun_family != AF_UNIX) return false;
    // The sender's path is bounded by the returned length, because it need not end with a NUL.
    const std::size_t pathLength = strnlen(sender.sun_path, length - offset);
    // This matches only when the lengths and bytes are equal, so another socket whose path begins
    // with serverPath is dropped.
    return options.serverPath.compare(0, std::string::npos, sender.sun_path, pathLength) == 0;
}

// Waits for the answer to (sequence, id) until the deadline, dropping what does not fit.
std::vector<std::uint8_t> ManagementClient::State::await(std::uint16_t sequence, ManagementId id) {
    const auto deadline = Clock::now() + options.timeout;
    std::string malformed;
    std::vector<std::uint8_t> buffer(message::kMaxDatagram + 1);
    for (;;) {
        // Rounding up keeps poll from returning before the deadline. Example: 0.4 ms left waits 1
        // ms instead of 0, which would report a timeout early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        const int polled = left > 0 ? poll(&ready, 1, static_cast<int>(left)) : 0;
        // The deadline stays fixed, so an interrupted poll resumes with the remaining time.
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) throw ManagementError(Kind::Unreachable, systemError("poll", errno));
        if (polled == 0) {
            // Only the last malformed reason is kept; it replaces a timeout when nothing fitting
            // came.
            if (!malformed.empty())
                throw ManagementError(Kind::Malformed, options.serverPath + " answered " + malformed);
            throw ManagementError(Kind::Timeout, "no answer from " + options.serverPath + " in time");
        }
        sockaddr_un sender{};
        socklen_t senderLength = sizeof sender;
        // MSG_DONTWAIT keeps a datagram that vanished after poll from blocking past the deadline.
        const ssize_t received = recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&sender), &senderLength);
        // A failed receive or a datagram from another sender is skipped, and waiting goes on.
        if (received < 0 || !fromServer(sender, senderLength)) continue;
        const auto answer = message::parseAnswer(buffer.data(), static_cast<std::size_t>(received), sequence, id);
        switch (answer.verdict) {
            case message::Answer::Verdict::Data:
                return answer.data;
            case message::Answer::Verdict::Refused:
                throw ManagementError(Kind::Refused, options.serverPath + " refused: " + answer.reason);
            case message::Answer::Verdict::Malformed:
                malformed = answer.reason;
                // A malformed answer does not end the wait; a fitting answer may still follow.
                break;
            case message::Answer::Verdict::Unrelated:
                break;
        }
    }
}

std::vector<std::uint8_t> ManagementClient::State::exchange(message::Action action, ManagementId id,
                                                            const std::vector<std::uint8_t>& data) {
    // The lock covers both sending and waiting, so concurrent callers never read each other's
    // answers or share a sequence id.
    std::lock_guard<std::mutex> lock(mutex);
    // The sequence wraps from 65535 to 0.
    const std::uint16_t sequence = sequenceId++;
    send(message::buildRequest(requester, sequence, action, id, data));
    return await(sequence, id);
}

DefaultDataSet ManagementClient::defaultDataSet() { return _state->get<DefaultDataSet>(ManagementId::DefaultDataSet); }
CurrentDataSet ManagementClient::currentDataSet() { return _state->get<CurrentDataSet>(ManagementId::CurrentDataSet); }
ParentDataSet ManagementClient::parentDataSet() { return _state->get<ParentDataSet>(ManagementId::ParentDataSet); }
PortDataSet ManagementClient::portDataSet() { return _state->get<PortDataSet>(ManagementId::PortDataSet); }
TimePropertiesDataSet ManagementClient::timePropertiesDataSet() {
    return _state->get<TimePropertiesDataSet>(ManagementId::TimePropertiesDataSet);
}
PortDataSetNp ManagementClient::portDataSetNp() { return _state->get<PortDataSetNp>(ManagementId::PortDataSetNp); }

void ManagementClient::setPriority1(std::uint8_t value) {
    // A SET's answer data is discarded; failures reach the caller as a ManagementError from
    // exchange.
    _state->exchange(message::Action::Set, ManagementId::Priority1, message::encodePriority(value));
}
void ManagementClient::setPriority2(std::uint8_t value) {
    _state->exchange(message::Action::Set, ManagementId::Priority2, message::encodePriority(value));
}
void ManagementClient::setPortDataSetNp(const PortDataSetNp& value) {
    _state->exchange(message::Action::Set, ManagementId::PortDataSetNp, message::encode(value));
}

}  // namespace timed
