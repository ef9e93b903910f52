// The device interface proxy against the device daemon running as a separate process: the packet
// bytes of the requests that sessions do not make, the chaining rule, system-call failures, waits,
// and a daemon that goes away while a request or a wait is in flight.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <future>
#include <string>

#include "InterfaceProxyTiktal.h"
#include "device_daemon.h"

namespace {

using nZRAPALS100::tStatus;
using Bytes = std::vector<std::uint8_t>;

// The little-endian bytes of 32-bit packet fields.
Bytes words(std::initializer_list<std::uint32_t> fields) {
    Bytes bytes;
    for (std::uint32_t field : fields)
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(field >> shift));
    return bytes;
}

class Proxy : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_DFL);  // a request to a daemon that is gone must not raise it
        tStatus status;
        proxy.open(daemon.path(), status);
        ASSERT_EQ(status.code, 0);
    }
    // The last packet the daemon received: its control code, output room and input bytes.
    DeviceDaemon::Packet last() {
        const auto packets = daemon.packets();
        return packets.empty() ? DeviceDaemon::Packet{} : packets.back();
    }

    DeviceDaemon daemon;
    tiktalq300::tInterfaceProxy_tiktal proxy;
};

TEST(ProxyOpen, OnlyADeviceThatIsThereOpens) {
    tiktalq300::tInterfaceProxy_tiktal proxy;
    tStatus status;
    proxy.open("/nonexistent/tiktal0", status);
    EXPECT_EQ(status.code, -52006);
    EXPECT_FALSE(proxy.isOpen());
    tStatus readStatus;
    EXPECT_EQ(proxy.readTerminalValue(58, readStatus), 0u);  // a closed proxy reaches nothing
    EXPECT_LT(readStatus.code, 0);
    tStatus longPath;
    proxy.open(std::string(200, 'x'), longPath);
    EXPECT_EQ(longPath.code, -52005);
}

// The requests that sessions do not make, one of each kind of field and result, byte for byte.
TEST_F(Proxy, RequestsOfEveryFieldKindSendTheirPacketsByteForByte) {
    tStatus status;
    EXPECT_EQ(proxy.readInfo1(status), 3u);  // the daemon's model data: a revision
    EXPECT_EQ(last().code, 0x807F2004u);
    EXPECT_EQ(last().input, words({0}));
    EXPECT_EQ(proxy.readInfo2(status), 0x7405u) << "the low half of 0x5A3C7405";
    EXPECT_EQ(last().code, 0x807F2008u);

    std::uint32_t io = 0xA1B2C3D4;
    EXPECT_EQ(proxy.routingRequest1(1, 2, 3, 4, 5, 6, 7, 8, &io, status), 1u);  // the daemon answers a1
    EXPECT_EQ(io, 0xA1B2C3D4u);                                                 // and the value as it was
    EXPECT_EQ(last().code, 0x80802004u);
    EXPECT_EQ(last().outputSize, 12u);
    EXPECT_EQ(last().input, words({1, 2, 3, 0, 4, 0, 5, 0, 6, 7, 8, 0, 0xA1B2C3D4, 0}));
    EXPECT_EQ(proxy.routingRequest10(1, 2, 3, 4, status), 1u);
    EXPECT_EQ(last().code, 0x8080202Cu);
    EXPECT_EQ(last().outputSize, 8u);
    const Bytes request10 = last().input;
    ASSERT_EQ(request10.size(), 24u);  // the pad at its end is left unset
    EXPECT_EQ(Bytes(request10.begin(), request10.begin() + 20), words({1, 2, 3, 4, 0}));
    proxy.routingRequest8(0x05, 0x06, status);
    EXPECT_EQ(last().input, words({5, 0, 6, 0}));
    std::uint32_t served = 0;
    proxy.routingRequest0(&served, status);
    EXPECT_EQ(served, 4u);  // every routing request so far, this one included
    EXPECT_EQ(status.code, 0);

    // Null pointers for values the request reads or writes: a status, nothing sent.
    const std::size_t sent = daemon.packets().size();
    tStatus nullStatus;
    proxy.routingRequest0(nullptr, nullStatus);
    EXPECT_EQ(nullStatus.code, -52005);
    EXPECT_EQ(daemon.packets().size(), sent);
}

TEST_F(Proxy, TheChainingRuleDecidesWhatGoesOutAndWhatComesBack) {
    tStatus failed;
    failed.merge(-7, "c", "f", 1);
    const std::size_t sent = daemon.packets().size();
    EXPECT_EQ(proxy.readTerminalValue(58, failed), 0u);
    proxy.writeTerminalValue(58, 1, failed);
    EXPECT_EQ(daemon.packets().size(), sent);  // an error already there sends nothing
    EXPECT_EQ(failed.code, -7);

    tStatus warned;
    warned.merge(0x1234, "c", "f", 1);
    proxy.writeTerminalValue(65, 5, warned);
    EXPECT_EQ(last().input, words({65, 5, 0x1234}));  // the warning goes out
    EXPECT_EQ(warned.code, 0x1234);
    daemon.failNext(0x80012008u, -50150);
    EXPECT_EQ(proxy.readTerminalValue(65, warned), 0u);  // what the failing driver answered
    EXPECT_EQ(warned.code, -50150);                      // the driver's error replaces the warning
    EXPECT_STREQ(warned.component, "tiktal_im");
    EXPECT_NE(std::string(warned.file).find("InterfaceProxyTiktal"), std::string::npos) << warned.file;
}

TEST_F(Proxy, AFailedSystemCallReachesTheCallerWithWhereItFailedAndAClosedConnectionStaysClosed) {
    daemon.failSystemCall(0x80012008u, EBUSY);
    tStatus status;
    EXPECT_EQ(proxy.readTerminalValue(58, status), 0u);
    EXPECT_EQ(status.code, -52031);
    EXPECT_STREQ(status.component, "tiktal_im");
    EXPECT_NE(std::string(status.file).find("interface_proxy"), std::string::npos) << status.file;
    EXPECT_GT(status.line, 0u);
    tStatus unsupported;
    EXPECT_EQ(proxy.read(nullptr, 4, unsupported), 0u);
    EXPECT_EQ(unsupported.code, -52002);

    daemon.closeOnNext(0x80022004u);
    tStatus closed;
    proxy.resetDevice(closed);
    EXPECT_EQ(closed.code, -52003);
    EXPECT_FALSE(proxy.isOpen());
    tStatus next;
    proxy.readInfo1(next);
    EXPECT_EQ(next.code, -52003);
}

TEST_F(Proxy, WaitsAreArmedSignalledAndCancelled) {
    tiktal::nZRAPAL000::tWaitContext signalled, cancelled, none;
    tStatus status;
    const std::uint32_t first = proxy.beginWait(0x0102, 0x03040506, 7, signalled, status);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(last().code, 0x0022FC00u);
    const Bytes wait = last().input;
    ASSERT_EQ(wait.size(), 24u);
    EXPECT_EQ(Bytes(wait.begin() + 16, wait.end()), (Bytes{6, 5, 4, 3, 2, 1, 7, 0}));
    const std::uint32_t second = proxy.beginWait(1, 2, 3, cancelled, status);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(daemon.armedWaits().size(), 2u);

    daemon.signalWait(first);
    signalled.waiter.join();  // the condition ended the wait
    EXPECT_EQ(signalled.status.code, 0);
    proxy.endWait(cancelled);
    EXPECT_EQ(cancelled.waitId, 0u);
    EXPECT_EQ(last().code, 0x0022FC04u);
    EXPECT_EQ(last().input, words({second, 0}));
    EXPECT_TRUE(daemon.armedWaits().empty());

    const std::size_t sent = daemon.packets().size();
    proxy.endWait(none);  // identifier 0: nothing to cancel
    EXPECT_EQ(daemon.packets().size(), sent);
}

TEST_F(Proxy, ADaemonThatGoesAwayFailsTheRequestAndEndsTheWait) {
    tiktal::nZRAPAL000::tWaitContext waiting;
    tStatus waitStatus;
    ASSERT_NE(proxy.beginWait(1, 2, 3, waiting, waitStatus), 0u);

    daemon.delayNext(0x80012008u, 60000);
    auto inFlight = std::async(std::launch::async, [&] {
        tStatus status;
        proxy.readTerminalValue(58, status);
        return status.code;
    });
    while (daemon.packets().empty() || daemon.packets().back().code != 0x80012008u) std::this_thread::yield();
    daemon.kill();
    EXPECT_EQ(inFlight.get(), -52003);  // the connection was reset
    waiting.waiter.join();
    EXPECT_LT(waiting.status.code, 0);
    proxy.endWait(waiting);  // returns: nothing left to wait for
    EXPECT_EQ(waiting.waitId, 0u);
    tStatus after;
    proxy.readTerminalValue(58, after);
    EXPECT_LT(after.code, 0);
}

}  // namespace
