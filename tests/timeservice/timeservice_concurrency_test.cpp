// Time-service sessions used from many threads at once: eight threads share one session while eight
// more each use a session of their own, all against one simulator. Every read is a real HTTP round
// trip, and every result must be the service's value. Also runs under ThreadSanitizer
// (ctest -L concurrency).
#include <future>
#include <thread>
#include <vector>

#include "timeservice_support.h"

namespace {

using namespace ts;

constexpr int kThreadsPerGroup = 8;
constexpr int kReadsPerThread = 25;

// Reads of three kinds, each checked against the simulator's default state. Thread `t` starts at
// kind t, so the threads of a group ask for different attributes at the same moment.
void readMany(ViSession vi, int t) {
    for (int i = 0; i < kReadsPerThread; ++i) {
        SCOPED_TRACE("thread " + std::to_string(t) + " read " + std::to_string(i));
        switch ((t + i) % 3) {
        case 0:
            EXPECT_EQ(int32Of(vi, "AS1", TIKTAL_ATTR_8021AS_PORT_STATE), ok(6));
            break;
        case 1:
            EXPECT_EQ(stringOf(vi, "BC1", TIKTAL_ATTR_1588_CLOCK_ID), ok("00:80:2F:FF:FE:12:34:57"));
            break;
        default:
            EXPECT_EQ(booleanOf(vi, "TAB1", TIKTAL_ATTR_TIME_REFERENCE_ENABLED), ok(VI_FALSE));
            EXPECT_EQ(namesOf(vi), ok("PTP1,BC1,AS1,TAB1"));
            break;
        }
    }
}

TEST(TimeServiceConcurrency, ManyThreadsOnOneSessionAndOnSessionsOfTheirOwn) {
    TimeServiceSim sim;  // started by this thread, which outlives the readers
    Session shared(sim.resource());
    ASSERT_STATUS(shared.status(), VI_SUCCESS);
    std::promise<void> go;  // all readers start together
    const std::shared_future<void> start = go.get_future().share();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadsPerGroup; ++t) {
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
