// Reading priority1 of a real ptp4l instance three ways: through the C interface and tiktal-timed
// (two requests over one kept-alive connection: the reference's type, then the value, which the
// daemon asks the instance for), through the daemon's management client straight to the
// instance's socket, and by one run of linuxptp's pmc. The instance runs in a network namespace of
// its own, so the benchmark needs root; without it each benchmark says why instead of a time.
#include <benchmark/benchmark.h>
#include <tiktal/tiktal.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "management/client.h"
#include "namespaces.h"

namespace {

std::string gProblem;  // why the benchmarks cannot run
std::string gFolder;
std::string gSocket;  // the instance's management socket
ViSession gSession = 0;

void LibraryRead(benchmark::State& state) {
    if (!gProblem.empty()) return state.SkipWithError(gProblem.c_str());
    ViInt32 priority = 0;
    for (auto _ : state)
        if (tiktal_GetAttributeViInt32(gSession, "PTP1", TIKTAL_ATTR_1588_PRIORITY1, &priority) != VI_SUCCESS)
            return state.SkipWithError("the read failed");
}

void ManagementGet(benchmark::State& state) {
    if (!gProblem.empty()) return state.SkipWithError(gProblem.c_str());
    timed::ManagementClient client({gSocket, gFolder + "/bench.sock", 0, 0, std::chrono::milliseconds(500)});
    for (auto _ : state) benchmark::DoNotOptimize(client.defaultDataSet().priority1);
}

void PmcRun(benchmark::State& state) {
    if (!gProblem.empty()) return state.SkipWithError(gProblem.c_str());
    for (auto _ : state)
        if (timedtest::run({"pmc", "-u", "-b", "0", "-s", gSocket, "GET PRIORITY1"}) != 0)
            return state.SkipWithError("pmc failed");
}

BENCHMARK(LibraryRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(ManagementGet)->Unit(benchmark::kMicrosecond);
BENCHMARK(PmcRun)->Unit(benchmark::kMillisecond);

// The daemon with one time reference in the second namespace, and this process in that namespace.
std::unique_ptr<timedtest::Child> startDaemon(const timedtest::NamespacePair& pair) {
    char pattern[] = "/tmp/tiktal-timed-bench-XXXXXX";
    gFolder = mkdtemp(pattern);
    gSocket = gFolder + "/run/PTP1.ptp4l.sock";
    std::ofstream(gFolder + "/timed.json")
        << R"({"listen": "127.0.0.2:8480", "timeReferences": [{"name": "PTP1", "type": "IEEE 1588-2008", "interface": ")"
        << pair.interface(1) << R"(", "ptp4l": {"time_stamping": "software", "free_running": 1}}]})";
    auto daemon = std::make_unique<timedtest::Child>(
        pair.name(1),
        std::vector<std::string>{TIKTAL_TIMED, "--config", gFolder + "/timed.json", "--run-dir", gFolder + "/run"});
    const std::string netns = "/var/run/netns/" + pair.name(1);
    const int fd = open(netns.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("cannot join " + netns);
    close(fd);
    if (!timedtest::waitForSocket(gSocket)) throw std::runtime_error("the instance's socket did not appear");
    for (int tries = 0; tiktal_init("sync://127.0.0.2:8480/sync_1", VI_FALSE, VI_FALSE, &gSession) != VI_SUCCESS;
         ++tries) {
        if (tries == 50) throw std::runtime_error("tiktal-timed does not answer");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return daemon;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setenv("ZRSHAREDDIR", TIKTAL_SHARED_DIR_BUILD, 0);  // where the library finds its HTTP library
    gProblem = timedtest::namespacesUnavailable();
    std::unique_ptr<timedtest::NamespacePair> pair;
    std::unique_ptr<timedtest::Child> daemon;
    try {
        if (gProblem.empty()) {
            pair = std::make_unique<timedtest::NamespacePair>();
            daemon = startDaemon(*pair);
        }
    } catch (const std::exception& e) {
        gProblem = e.what();
    }
    benchmark::RunSpecifiedBenchmarks();
    if (gSession) tiktal_close(gSession);
    daemon.reset();
    timedtest::run({"rm", "-rf", gFolder});
    return 0;
}
