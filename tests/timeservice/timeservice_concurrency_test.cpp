// Eight threads share one time-service session while eight more each use one of their own, all
// against one simulator; every read is a real HTTP round trip and must give the service's value.
// Also runs under ThreadSanitizer (ctest -L concurrency).
#include <future>
#include <thread>
#include <vector>

#include "timeservice_support.h"

namespace {

using namespace ts;

// Thread `t` starts at a different attribute from its neighbours, so they ask for different ones at once.
void readMany(ViSession vi, int t) {
    for (int i = 0; i < 25; ++i) {
        if ((t + i) % 2 == 0) {
            EXPECT_EQ(int32Of(vi, "AS1", TIKTAL_ATTR_8021AS_PORT_STATE), ok(6));
        } else {
            EXPECT_EQ(stringOf(vi, "BC1", TIKTAL_ATTR_1588_CLOCK_ID), ok("00:80:2F:FF:FE:12:34:57"));
            EXPECT_EQ(namesOf(vi), ok("PTP1,BC1,AS1,TAB1"));
        }
    }
}

TEST(TimeServiceConcurrency, ManyThreadsOnOneSessionAndOnSessionsOfTheirOwn) {
    TimeServiceSim sim;
    Session shared(sim.resource());
    ASSERT_STATUS(shared.status(), VI_SUCCESS);
    std::promise<void> go;
    const std::shared_future<void> start = go.get_future().share();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            start.wait();
            readMany(shared.vi(), t);
        });
        threads.emplace_back([&, t] {
            Session own(sim.resource());
            EXPECT_STATUS(own.status(), VI_SUCCESS);
            start.wait();
            if (own.status() == VI_SUCCESS) readMany(own.vi(), t);
        });
    }
    go.set_value();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(int32Of(shared.vi(), "PTP1", TIKTAL_ATTR_1588_PRIORITY1), ok(128));  // still usable afterwards
}

}  // namespace
