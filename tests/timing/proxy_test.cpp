// The device interface proxy against the device daemon running as a separate process: opening,
// waits, and a daemon that goes away while a request or a wait is in flight.
#include <gtest/gtest.h>
#include <signal.h>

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
