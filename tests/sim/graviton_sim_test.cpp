// The Graviton run-time stand-in, loaded by path with dlopen: the driver's tests count its
// registrations, so a second registration of one pair must count twice, a null procedure or another
// mode must count nothing, and a shutdown must run each clean-up once, even one that withdraws itself.
#include "graviton_rt.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

void* gRunTime = nullptr;
std::vector<void*> gRuns;

template <class F>
F entry(const char* name) {
    return reinterpret_cast<F>(dlsym(gRunTime, name));
}
std::int32_t set(RTCleanupProc procedure, void* argument, std::int32_t mode) {
    return entry<decltype(&RTSetCleanupProc)>("RTSetCleanupProc")(procedure, argument, mode);
}
std::uint32_t registered() { return entry<decltype(&grrt_sim_registered)>("grrt_sim_registered")(); }

std::int32_t recordRun(void* argument) { return gRuns.push_back(argument), 0; }
std::int32_t withdrawItself(void* argument) { return recordRun(argument), set(withdrawItself, argument, 0); }

TEST(GravitonRunTime, CountsEveryRegistrationAndRunsEachCleanupOnceAtShutdown) {
    gRunTime = dlopen(GRAVITON_DIR "/libgrrt.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(gRunTime, nullptr) << dlerror();
    int a = 0, b = 0, c = 0;
    const struct {
        RTCleanupProc procedure;
        void* argument;
        std::int32_t mode;
        std::uint32_t registered;
    } calls[] = {
        {recordRun, &a, 2, 1},      {recordRun, &b, 2, 2}, {recordRun, &b, 2, 3},  // the same pair twice counts twice
        {recordRun, &a, 1, 3},      {nullptr, &c, 2, 3},   {withdrawItself, &a, 0, 3},  // other modes, null, other pair
        {recordRun, &b, 0, 2},      {withdrawItself, &c, 2, 3},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(set(call.procedure, call.argument, call.mode), 0);
        EXPECT_EQ(registered(), call.registered) << "mode " << call.mode;
    }
    EXPECT_EQ(entry<decltype(&grrt_sim_shutdown)>("grrt_sim_shutdown")(), 3);
    EXPECT_EQ(gRuns, (std::vector<void*>{&a, &b, &c})) << "in the order registered, each once";
    EXPECT_EQ(registered(), 0u);
    dlclose(gRunTime);
}

}  // namespace
