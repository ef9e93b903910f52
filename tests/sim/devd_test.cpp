// The timing module's driver stand-in, tiktal_devd, as a separate process driven over its sockets:
// what the driver's own tests rely on without seeing it (strict packet sizes, refused terminals,
// every packet recorded, the failure directives leaving the device alone).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device_daemon.h"
#include "deviceRequests.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tiktalq300::requests::kRequests;
using tiktalq300::requests::kWaitCode;

// Request codes sent as the first word of a packet. Below, kWrite carries {terminal, value, 0}
// with 4 output bytes, kRead carries {terminal, 0} with 8, and kReset carries {0} with 4.
constexpr std::uint32_t kWrite = 0x80012004u, kRead = 0x80012008u, kReset = 0x80022004u;

// Packs each value as four bytes, least significant first, so {0x01020304} becomes 04 03 02 01.
Bytes u32s(std::initializer_list<std::uint32_t> values) {
    Bytes bytes;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return bytes;
}
// Reads the four bytes at offset back into a value, least significant first, so 04 03 02 01 gives
// 0x01020304. When fewer than four bytes lie past offset, the loop does not run and the result is
// 0.
std::uint32_t u32At(const Bytes& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0 && offset + 4 <= bytes.size(); --i) value = (value << 8) | bytes[offset + i];
    return value;
}

// osError starts at -1, which differs from 0 and from every errno, so the empty Answer returned
// when no reply came fails any check on it. status reads the last four bytes of output.
struct Answer {
    std::int32_t osError = -1;
    Bytes output;
    std::int32_t status() const { return static_cast<std::int32_t>(u32At(output, output.size() - 4)); }
};

// A connection to the device socket; a receive gives up after 10 s instead of hanging the test.
class Connection {
public:
    // SOCK_SEQPACKET keeps each send as one packet and each recv as one whole answer, which
    // request relies on. The zeroed address keeps sun_path terminated, because strncpy copies at
    // most one byte less than its size.
    explicit Connection(const std::string& path) : _fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const timeval limit{10, 0};
        setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        EXPECT_EQ(connect(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    }
    ~Connection() { close(_fd); }

    // A packet is the code, then the output size the caller allows, then the input bytes. In the
    // answer, the first word is the OS error, the next four bytes are skipped and the rest is the
    // output. Fewer than 8 bytes, including a timed-out recv returning -1, records a failure and
    // gives the empty Answer.
    Answer request(std::uint32_t code, std::uint32_t outputSize, const Bytes& input) {
        Bytes message = u32s({code, outputSize});
        message.insert(message.end(), input.begin(), input.end());
        ::send(_fd, message.data(), message.size(), MSG_NOSIGNAL);
        message.resize(4096);
        const ssize_t got = recv(_fd, message.data(), message.size(), 0);
        if (got < 8) return ADD_FAILURE() << "no answer: " << got, Answer{};
        return {static_cast<std::int32_t>(u32At(message, 0)), Bytes(message.begin() + 8, message.begin() + got)};
    }

private:
    int _fd;
};

// Each table entry is tried with its exact sizes, with one input byte less, with one more, and
// with one output byte less; only the exact packet is answered.
TEST(Devd, RefusesPacketsOfTheWrongSizeUnknownCodesAndTerminalsTheModuleLacks) {
    DeviceDaemon daemon;
    Connection device(daemon.path());
    for (const auto& entry : kRequests) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(device.request(entry.code, entry.outputSize, Bytes(entry.inputSize, 0)).output.size(),
                  entry.outputSize);
        EXPECT_EQ(device.request(entry.code, entry.outputSize, Bytes(entry.inputSize - 1, 0)).osError, EINVAL);
        EXPECT_EQ(device.request(entry.code, entry.outputSize, Bytes(entry.inputSize + 1, 0)).osError, EINVAL);
        EXPECT_EQ(device.request(entry.code, entry.outputSize - 1, Bytes(entry.inputSize, 0)).osError, EINVAL);
    }
    EXPECT_EQ(device.request(kWaitCode, 0, Bytes(23, 0)).osError, EINVAL);
    EXPECT_EQ(device.request(0x80802024u, 8, u32s({0})).osError, EINVAL) << "the code between the routing requests";
    for (const std::uint32_t terminal : {57u, 59u, 94u}) {
        EXPECT_EQ(device.request(kWrite, 4, u32s({terminal, 7, 0})).status(), -52005) << terminal;
        EXPECT_EQ(device.request(kRead, 8, u32s({terminal, 0})).status(), -52005) << terminal;
    }
    EXPECT_TRUE(daemon.terminalValues().empty());
    // Four packets per table entry, plus the two refused codes above, plus a write and a read for
    // each of three terminals; with ten entries that makes 48.
    EXPECT_EQ(daemon.packets().size(), 4 * std::size(kRequests) + 2 + 6) << "refused packets are recorded too";
}

TEST(Devd, FailureDirectivesCountDownAndNeverCarryOutTheRequest) {
    DeviceDaemon daemon;
    Connection device(daemon.path());
    // The two directives stack: two writes answer -52009, then one fails at the OS level with
    // ENODEV and no output, and none of the three stores a value.
    daemon.failNext(kWrite, -52009, 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(device.request(kWrite, 4, u32s({58, 10, 0})).status(), -52009);
    daemon.failSystemCall(kWrite, ENODEV);
    const Answer failed = device.request(kWrite, 4, u32s({58, 10, 0}));
    EXPECT_EQ(failed.osError, ENODEV);
    EXPECT_TRUE(failed.output.empty());
    EXPECT_TRUE(daemon.terminalValues().empty());
    EXPECT_EQ(device.request(kWrite, 4, u32s({58, 10, 0})).status(), 0) << "the directives are used up";
    daemon.failSystemCall(kReset, EIO);
    EXPECT_EQ(device.request(kReset, 4, u32s({0})).osError, EIO);
    EXPECT_EQ(daemon.terminalValues().size(), 1u) << "the failed reset cleared nothing";
}

}  // namespace
