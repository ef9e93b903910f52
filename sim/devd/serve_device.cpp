// One connection of the device: requests answered in order, one answer message each; a driver wait
// holds its connection until it ends.
#include "daemon.h"
#include "os_errors.h"

namespace devd {
namespace {

// Room for one message: more than any request needs. A longer message is cut to this size, and
// refused all the same, as no request has an input of this size.
constexpr std::size_t kMessageRoom = 1024;

bool send(Link& link, std::int32_t osError, const Bytes& output = {}) {
    const Bytes answer = encodeAnswer(osError, output);
    return link.send(answer.data(), answer.size());
}

// The "armed" answer of a wait: its identifier, 0 when it is not armed.
bool sendIdentifier(Link& link, std::uint64_t id) {
    Bytes output(8);
    writeU64(output, 0, id);
    return send(link, 0, output);
}

// Arms a wait, answers its identifier, then answers again once it ends: OS error 0 when it was
// signalled, kWaitCancelled when it was cancelled. A driver-status directive leaves it unarmed.
bool answerWait(Daemon& daemon, Link& link, const Request& request, bool refuse) {
    const std::shared_ptr<Wait> wait = refuse ? nullptr : daemon.waits.arm(request.input);
    if (!wait) return sendIdentifier(link, 0);
    if (!sendIdentifier(link, wait->id()) || !link.await(wait->event())) {
        daemon.waits.forget(wait->id());
        return false;
    }
    return send(link, wait->outcome() == Outcome::Signalled ? 0 : kWaitCancelled);
}

bool answerTable(Daemon& daemon, Link& link, const Request& request, std::int32_t driverStatus, int osError) {
    if (driverStatus != 0) return send(link, osError, failedOutput(request, driverStatus));
    const Bytes output = daemon.device.perform(request);
    if (request.code == kResetDeviceCode) daemon.waits.cancelAll();
    return send(link, osError, output);
}

// Answers one message; false when the connection is to end.
bool handle(Daemon& daemon, Link& link, const Bytes& message) {
    Decoded decoded = decode(message.data(), message.size());
    const Request& request = decoded.request;
    // Recorded after its directives are taken: a test that sees the request in the record knows
    // that the directives it set went to this one.
    const Action action = decoded.refusal == 0 ? daemon.directives.take(request.code) : Action{};
    if (decoded.hasHeader)
        daemon.record.add({request.code, request.outputSize, Bytes(message.begin() + kHeaderSize, message.end())});
    if (decoded.refusal != 0) return send(link, decoded.refusal);

    if (action.close) return false;
    if (action.delayMs > 0 && !daemon.lifetime.sleepFor(action.delayMs)) return false;
    if (action.osError != 0 && !action.osErrorWithOutput) return send(link, action.osError);
    switch (request.kind) {
        case Kind::Wait: return answerWait(daemon, link, request, action.driverStatus != 0);
        case Kind::Cancel: {
            const bool cancelled = daemon.waits.end(readU32(request.input, 0), Outcome::Cancelled);
            return send(link, cancelled ? 0 : kNoSuchWait);
        }
        case Kind::Table: break;
    }
    return answerTable(daemon, link, request, action.driverStatus, action.osError);
}

}  // namespace

void serveDevice(Daemon& daemon, Link& link) {
    Bytes message;
    while (link.receive(message, kMessageRoom) && handle(daemon, link, message)) {
    }
}

}  // namespace devd
