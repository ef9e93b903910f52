// Threads open, use and close sessions of several local devices at once, share one more (each on a
// terminal and a route of its own there), and look up names that no device has, which drops and
// rebuilds the cached device list. Also runs alone under ThreadSanitizer (ctest -L concurrency).
#include <atomic>
#include <thread>

#include "local_machine.h"

namespace {

class LocalDevicesConcurrently : public ::testing::Test, protected localmachine::LocalMachine {};

TEST_F(LocalDevicesConcurrently, SessionsOfSeveralDevicesAndOneSharedSession) {
    const ViSession shared = open("PXI1Slot4");
    constexpr int kThreads = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const char* names[] = {"PXI1Slot2", "pxi1slot4", "PXI0::2-2.0::INSTR", "SyncTestInternal___",
                                   "NoSuchDevice"};
            const std::string source = "PFI" + std::to_string(t), destination = "PXI_Trig" + std::to_string(t);
            for (int round = 0; round < 15; ++round) {
                ViReal64 mine = 1000.0 * t + round, back = 0;
                failures += tiktal_SetAttributeViReal64(shared, "", 1150100 + t, mine) != VI_SUCCESS ||
                            tiktal_GetAttributeViReal64(shared, "", 1150100 + t, &back) != VI_SUCCESS || back != mine;
                failures += tiktal_ConnectTrigTerminals(shared, source.c_str(), destination.c_str(), "", 0, 0) ||
                            tiktal_DisconnectTrigTerminals(shared, source.c_str(), destination.c_str());
                const std::string name = names[(t + round) % 5];
                ViSession vi = 0;
                const ViStatus opened = tiktal_init(const_cast<ViRsrc>(name.c_str()), VI_FALSE, VI_FALSE, &vi);
                ViInt32 id = 0;
                if (name == "NoSuchDevice")
                    failures += opened != tiktalerr_deviceNotFound;
                else
                    failures += opened != VI_SUCCESS ||
                                tiktal_GetAttributeViInt32(vi, "", 1150002, &id) != VI_SUCCESS ||
                                tiktal_close(vi) != VI_SUCCESS;
            }
            failures += tiktal_ConnectTrigTerminals(shared, source.c_str(), destination.c_str(), "", 0, 0);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    char* routes = routing.entry<char* (*)(const char*)>("zrrocoapi_sim_routes")("PXI1Slot4");
    for (int t = 0; t < kThreads; ++t)
        EXPECT_NE(std::string(routes).find("/PXI1Slot4/PXI_Trig" + std::to_string(t)), std::string::npos) << routes;
    routing.entry<void (*)(char*)>("zrrocoapi_destroyString")(routes);
}

}  // namespace
