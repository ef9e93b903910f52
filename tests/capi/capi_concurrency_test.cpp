// Sessions used from several threads at once. These also run alone under ThreadSanitizer
// (ctest -L concurrency).
//
// To catch a thread inside the library deterministically, the thread is held while it writes
// its second trace line, inside the session operation (trace_block.h).
#include <chrono>
#include <future>

#include "capi_support.h"
#include "trace_block.h"

namespace {

using namespace capi;
using namespace std::chrono_literals;
using testsupport::whileBlockedInTrace;

TEST(Concurrency, CloseDuringACallEndsTheSessionWhenTheCallReturns) {
    const ViSession vi = openTraceSession();
    const auto call = [vi] { return tiktal_ConnectTrigTerminals(vi, "PXI_Trig0", "PFI0", nullptr, 0, 1); };
    StderrCapture probe;
    EXPECT_EQ(call(), VI_SUCCESS);
    const std::vector<std::string> probeWrites = probe.finish();
    ASSERT_EQ(probeWrites.size(), 7u);

    ViStatus callStatus = -1;
    const std::vector<std::string> trace = traceMessages(whileBlockedInTrace(
        probeWrites[0].size(), [&] { callStatus = call(); },
        [vi] {
            EXPECT_EQ(tiktal_close(vi), VI_SUCCESS);
            EXPECT_EQ(tiktal_reset(vi), tiktalerr_invalidObject);
            EXPECT_EQ(tiktal_close(vi), VI_SUCCESS);
        }));
    EXPECT_EQ(callStatus, VI_SUCCESS);
    // The call ran to its end on the session, which was destroyed only then.
    const std::string connect = kTraced + "connectTrigTerminals", destructor = kTraced + "~SessionDebugPrintOnly";
    EXPECT_EQ(trace, (std::vector<std::string>{"{ " + connect, "srcTerminal: PXI_Trig0", "destTerminal: PFI0",
                                               "syncClock: (null)", "invert: 0", "updateEdge: 1", "} " + connect,
                                               "{ " + destructor, "} " + destructor}));
    EXPECT_EQ(call(), tiktalerr_invalidObject);
}

// A session that tiktal_close destroys is destroyed before a call on another thread, on any
// handle, gets past the lookup of its handle: callers rely on the session being gone by then.
TEST(Concurrency, LookupsWaitForTheDestructorOfAClosedSession) {
    const ViSession probeSession = openTraceSession();
    StderrCapture probe;
    EXPECT_EQ(tiktal_close(probeSession), VI_SUCCESS);
    const std::vector<std::string> probeWrites = probe.finish();
    ASSERT_EQ(probeWrites.size(), 2u);

    const ViSession closing = openTraceSession();
    const std::vector<ViSession> others = {openTraceSession(), openTraceSession(), openTraceSession()};
    std::vector<std::future<ViStatus>> lookups;  // self tests on `others` (not traced), then an unknown handle
    ViStatus closeStatus = -1;
    const std::vector<std::string> trace = traceMessages(whileBlockedInTrace(
        probeWrites[0].size(), [&] { closeStatus = tiktal_close(closing); },
        [&] {
            for (const ViSession vi : others)
                lookups.push_back(std::async(std::launch::async, [vi] {
                    ViInt16 result = -1;
                    char message[TIKTAL_ERROR_MESSAGE_SIZE];
                    return tiktal_self_test(vi, &result, message);
                }));
            lookups.push_back(std::async(std::launch::async, [probeSession] { return tiktal_reset(probeSession); }));
            std::this_thread::sleep_for(200ms);
            for (const std::future<ViStatus>& lookup : lookups)
                EXPECT_EQ(lookup.wait_for(0s), std::future_status::timeout) << "a call went ahead of the destructor";
        }));
    EXPECT_EQ(closeStatus, VI_SUCCESS);
    EXPECT_EQ(trace, (std::vector<std::string>{"{ " + kTraced + "~SessionDebugPrintOnly",
                                               "} " + kTraced + "~SessionDebugPrintOnly"}));
    ASSERT_EQ(lookups.size(), others.size() + 1);
    for (std::size_t i = 0; i < others.size(); ++i) EXPECT_EQ(lookups[i].get(), VI_SUCCESS);
    EXPECT_EQ(lookups.back().get(), tiktalerr_invalidObject);
    for (const ViSession vi : others) closeQuietly(vi);
}

}  // namespace
