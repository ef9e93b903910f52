// tiktal-timed with real ptp4l instances: grandmasters in one network namespace, the daemon and the
// instances it supervises in the other; the library reads and changes the time references from
// inside the daemon's namespace.
#include "child_process.h"
#include "namespaces.h"

#include <gtest/gtest.h>
#include <tiktal/tiktal.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The clockIdentity 001122.fffe.334455 of the gm.cfg grandmaster, in the form the library reports
// it.
constexpr char kGrandmaster[] = "00:11:22:FF:FE:33:44:55";
// The listen address and device name that SetUp writes into the daemon's configuration.
constexpr char kResource[] = "sync://127.0.0.2:8480/sync_1";

// Always eight hex digits, so statuses compare as text and a failure shows its code in the test
// output.
std::string hex(ViStatus status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Polls `done` until it holds or `limit` passed; the protocol's states come at their own pace.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(200ms);
    }
    return done();
}

struct Session {
    ViSession vi = 0;
    // Opened on construction and closed only if tiktal_init succeeded.
    ViStatus status = tiktal_init(kResource, VI_FALSE, VI_FALSE, &vi);
    ~Session() {
        if (status == VI_SUCCESS) tiktal_close(vi);
    }
};

// Reads as text: the value, or the status that failed the read. Without a session, each read opens
// one of its own.
std::string int32Of(const char* reference, ViAttr attribute, ViSession vi = 0) {
    // Recurses once with the new session, which the Session destructor closes after the read.
    if (vi == 0) {
        Session own;
        return own.status != VI_SUCCESS ? hex(own.status) : int32Of(reference, attribute, own.vi);
    }
    ViInt32 value = 0;
    const ViStatus status = tiktal_GetAttributeViInt32(vi, reference, attribute, &value);
    return status == VI_SUCCESS ? std::to_string(value) : hex(status);
}
std::string stringOf(const char* reference, ViAttr attribute, ViSession vi = 0) {
    if (vi == 0) {
        Session own;
        return own.status != VI_SUCCESS ? hex(own.status) : stringOf(reference, attribute, own.vi);
    }
    char text[256] = "";
    const ViStatus status = tiktal_GetAttributeViString(vi, reference, attribute, sizeof text, text);
    return status == VI_SUCCESS ? text : hex(status);
}

// Any result that is not a hex status is a value, so the attribute can be read.
bool answers(const char* reference, ViAttr attribute) { return int32Of(reference, attribute).rfind("0x", 0) != 0; }

// The PTP1 instance's priority1 as pmc reads it over the instance's own socket.
std::string pmcPriority1(const std::string& socket) {
    const std::string out = timedtest::capture({"pmc", "-u", "-b", "0", "-s", socket, "GET PRIORITY1"});
    const std::size_t at = out.find("priority1");
    // Takes the text after "priority1" and one separator, up to the end of the line: "priority1
    // 77" gives "77". When the word is missing, the whole output is returned so that a failure
    // shows what pmc said.
    return at == std::string::npos ? out : out.substr(at + 10, out.find('\n', at) - at - 10);
}

// The grandmasters, the daemon's configuration and its run folder; the test process joins the
// daemon's namespace, so its sockets and the programs it starts live there.
class TimedTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // When namespaces cannot be made, nothing is set up; SetUp then skips each test with the
        // reason.
        if (!timedtest::namespacesUnavailable().empty()) return;
        pair = new timedtest::NamespacePair;
        folder = tiktaltest::makeTemporaryFolder("tiktal-timed-test");
        // The grandmaster for PTP1: its priority1 of 100 is lower than the 200 in PTP1's settings,
        // so PTP1 should follow it, and the short announce intervals speed up that choice.
        timedtest::writePtp4lConfig(folder + "/gm.cfg", folder + "/gm.sock",
                                    {"clockIdentity 001122.fffe.334455", "priority1 100", "logAnnounceInterval -2",
                                     "announceReceiptTimeout 2", "logSyncInterval -3"});
        // A second grandmaster on the same veth, with L2 transport, peer delay and
        // transportSpecific 0x1, for AS1 to follow.
        timedtest::writePtp4lConfig(
            folder + "/gm-as.cfg", folder + "/gm-as.sock",
            {"clockIdentity 001122.fffe.334466", "gmCapable 1", "priority1 100", "transportSpecific 0x1",
             "network_transport L2", "delay_mechanism P2P", "ptp_dst_mac 01:80:C2:00:00:0E", "follow_up_info 1",
             "neighborPropDelayThresh 100000000"});
        grandmaster = new timedtest::Ptp4l(pair->name(0), pair->interface(0), folder + "/gm.cfg", folder + "/gm.sock");
        gptpGrandmaster =
            new timedtest::Ptp4l(pair->name(0), pair->interface(0), folder + "/gm-as.cfg", folder + "/gm-as.sock");
        // Joins namespace 1 for the rest of the test thread's life, so the daemon, its ptp4l
        // instances and the library's connections all live there, while the grandmasters stay in
        // namespace 0.
        const std::string netns = "/var/run/netns/" + pair->name(1);
        const int fd = open(netns.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("cannot join " + netns);
        close(fd);
    }
    static void TearDownTestSuite() {
        // The grandmasters are ended before the namespaces they run in are deleted.
        delete gptpGrandmaster;
        delete grandmaster;
        delete pair;
        tiktaltest::removeFolder(folder);
    }
    void SetUp() override {
        const std::string why = timedtest::namespacesUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        // Each test writes a fresh configuration, so settings persisted by one test do not reach
        // the next.
        writeFile(config(), R"({"listen": "127.0.0.2:8480", "device": "sync_1", "timeReferences": [
  {"name": "PTP1", "type": "IEEE 1588-2008", "interface": ")" +
                                pair->interface(1) + R"(",
   "ptp4l": {"time_stamping": "software", "free_running": 1, "priority1": 200, "logAnnounceInterval": -2,
             "announceReceiptTimeout": 2}},
  {"name": "AS1", "type": "IEEE 802.1AS-2011", "interface": ")" +
                                pair->interface(1) + R"(",
   "ptp4l": {"time_stamping": "software", "free_running": 1, "neighborPropDelayThresh": 100000000}}]}
)");
        startDaemon();
    }
    // The Child destructor sends SIGTERM to the daemon and waits for it.
    void TearDown() override { daemon.reset(); }

    static std::string config() { return folder + "/timed.json"; }
    static std::string run() { return folder + "/run"; }

    void startDaemon() {
        daemon = std::make_unique<timedtest::Child>(
            "", std::vector<std::string>{TIKTAL_TIMED, "--config", config(), "--run-dir", run()},
            folder + "/timed.log");
        // Polls for up to 10 s until a session opens, which happens once the daemon serves.
        ASSERT_TRUE(eventually([] { return Session().status == VI_SUCCESS; }, 10s)) << "see " << folder << "/timed.log";
        // Sessions open as soon as the daemon serves; its ptp4l instances answer a moment later.
        ASSERT_TRUE(eventually([] { return answers("PTP1", TIKTAL_ATTR_1588_PRIORITY1); }, 10s));
        ASSERT_TRUE(eventually([] { return answers("AS1", TIKTAL_ATTR_8021AS_NEIGHBOR_PROP_DELAY_THRESHOLD); }, 10s));
    }

    inline static timedtest::NamespacePair* pair = nullptr;
    inline static timedtest::Ptp4l* grandmaster = nullptr;
    inline static timedtest::Ptp4l* gptpGrandmaster = nullptr;
    inline static std::string folder;
    std::unique_ptr<timedtest::Child> daemon;
};

TEST_F(TimedTest, FollowsTheGrandmasterOfTheOtherNamespace) {
    EXPECT_TRUE(eventually([] {
        const std::string state = int32Of("PTP1", TIKTAL_ATTR_1588_PORT_STATE);
        return state == "7" || state == "8";  // UNCALIBRATED: free running, it never steers its clock
    }));
    // The grandmaster's identity, one step removed, shows that PTP1 follows the grandmaster in the
    // other namespace.
    EXPECT_EQ(stringOf("PTP1", TIKTAL_ATTR_1588_GM_CLOCK_ID), kGrandmaster);
    EXPECT_EQ(int32Of("PTP1", TIKTAL_ATTR_1588_STEPS_REMOVED), "1");
    EXPECT_EQ(int32Of("PTP1", TIKTAL_ATTR_1588_BMCA_MODE), "1");
    EXPECT_EQ(int32Of("PTP1", TIKTAL_ATTR_1588_CLOCK_CLASS), "248");  // ptp4l's default
    EXPECT_EQ(stringOf("PTP1", TIKTAL_ATTR_1588_INTERFACE), pair->interface(1));
    EXPECT_EQ(stringOf("PTP1", TIKTAL_ATTR_1588_GM_IP_ADDRESS), hex(tiktalerr_nsupAttr));
    Session session;
    ViReal64 delay = 0;
    // The path delay has a value only after delay exchanges, so it is polled until it is positive.
    EXPECT_TRUE(eventually([&] {
        return tiktal_GetAttributeViReal64(session.vi, "PTP1", TIKTAL_ATTR_1588_MEAN_PATH_DELAY, &delay) ==
                   VI_SUCCESS &&
               delay > 0;
    })) << delay;
    ViUInt32 seconds = 0, nanoseconds = 0;
    ViUInt16 fraction = 0;
    EXPECT_EQ(hex(tiktal_GetTime(session.vi, &seconds, &nanoseconds, &fraction)), hex(VI_SUCCESS));
    EXPECT_NEAR(seconds, time(nullptr), 5);
    ViBoolean capable = VI_FALSE;
    EXPECT_TRUE(eventually([&] {
        return tiktal_GetAttributeViBoolean(session.vi, "AS1", TIKTAL_ATTR_8021AS_AS_CAPABLE, &capable) == VI_SUCCESS &&
               capable;
    }));
    // AS1 must follow the second grandmaster, clockIdentity 001122.fffe.334466.
    EXPECT_TRUE(
        eventually([] { return stringOf("AS1", TIKTAL_ATTR_8021AS_GM_CLOCK_ID) == "00:11:22:FF:FE:33:44:66"; }));
}

TEST_F(TimedTest, WritesReachPtp4lAndSurvivePersistRestartAndAKilledInstance) {
    // PTP1's instance socket, which pmc uses to read ptp4l directly rather than through the
    // daemon.
    const std::string socket = run() + "/PTP1.ptp4l.sock";
    {
        Session session;
        const auto set = [&](const char* reference, ViAttr attribute, ViInt32 value) {
            return hex(tiktal_SetAttributeViInt32(session.vi, reference, attribute, value));
        };
        ASSERT_EQ(set("PTP1", TIKTAL_ATTR_1588_PRIORITY1, 77), hex(VI_SUCCESS));
        // pmc shows that the write reached ptp4l itself.
        EXPECT_EQ(pmcPriority1(socket), "77");
        // 256 is outside priority1's 0 to 255 range.
        EXPECT_EQ(set("PTP1", TIKTAL_ATTR_1588_PRIORITY1, 256), hex(tiktalerr_nsupAttrValue));
        EXPECT_EQ(set("PTP1", TIKTAL_ATTR_1588_PORT_STATE, 8), hex(tiktalerr_attrReadonly));
        EXPECT_EQ(set("AS1", TIKTAL_ATTR_8021AS_NEIGHBOR_PROP_DELAY_THRESHOLD, 900), hex(VI_SUCCESS));
        EXPECT_EQ(int32Of("AS1", TIKTAL_ATTR_8021AS_NEIGHBOR_PROP_DELAY_THRESHOLD), "900");
        // A value ptp4l takes only at its start restarts the instance.
        ASSERT_EQ(set("PTP1", TIKTAL_ATTR_1588_LOG_SYNC_INTERVAL, -2), hex(VI_SUCCESS));
        EXPECT_TRUE(eventually([] { return int32Of("PTP1", TIKTAL_ATTR_1588_LOG_SYNC_INTERVAL) == "-2"; }));
        // Persisting saves the current settings, so they must survive the restart below.
        ASSERT_EQ(hex(tiktal_PersistConfig(session.vi)), hex(VI_SUCCESS));
    }
    daemon.reset();
    // pgrep exits with 1 when nothing matches, so 1 means no process with PTP1.cfg on its command
    // line remains.
    EXPECT_EQ(timedtest::run({"pgrep", "-f", run() + "/PTP1.cfg"}), 1) << "the daemon left its instance behind";
    startDaemon();
    EXPECT_TRUE(eventually([] { return int32Of("PTP1", TIKTAL_ATTR_1588_PRIORITY1) == "77"; }, 10s));
    EXPECT_EQ(pmcPriority1(socket), "77");
    EXPECT_EQ(int32Of("PTP1", TIKTAL_ATTR_1588_LOG_SYNC_INTERVAL), "-2");

    // A killed instance is not available until the daemon restarted it with the kept settings.
    timedtest::run({"pkill", "-KILL", "-f", run() + "/PTP1.cfg"});
    // Read right after the kill, before the restart that follows the back-off.
    EXPECT_EQ(int32Of("PTP1", TIKTAL_ATTR_1588_PRIORITY1), hex(tiktalerr_attrNotAvailable));
    EXPECT_TRUE(eventually([] { return int32Of("PTP1", TIKTAL_ATTR_1588_PRIORITY1) == "77"; }));
}

// A daemon whose ptp4l answers every request with hostile datagrams (fake_ptp4l.py), in read-only
// mode: it keeps serving, reads fail as "not available", writes as read-only; a configuration with a
// fault is refused at start with the member named; clients not on the list are turned away.
TEST(TimedService, HostileInstancesReadOnlyModeAndRefusedConfigurations) {
    const std::string folder = tiktaltest::makeTemporaryFolder("tiktal-timed-hostile");
    const auto configure = [&](const std::string& extra) {
        // Every variant is read-only; `extra` adds top-level members before timeReferences.
        writeFile(folder + "/timed.json",
                  R"({"listen": "127.0.0.2:0", "readOnly": true, )" + extra +
                      R"("timeReferences": [{"name": "PTP1", "type": "IEEE 1588-2008", "interface": "lo"},
  {"name": "PTP2", "type": "IEEE 1588-2008", "interface": "lo", "ptp4l": {"userDescription": "slave"}}]})");
    };
    // --ptp4l makes the daemon start the fake instead of ptp4l.
    const std::vector<std::string> command{
        TIKTAL_TIMED, "--config", folder + "/timed.json", "--run-dir", folder + "/run", "--ptp4l", FAKE_PTP4L};
    configure(R"("clients": ["127.0.0.9"], )");
    tiktaltest::StartedChild refusing = tiktaltest::startChild(command, "listening on ", 10s);
    ASSERT_EQ(refusing.problem, "");
    // ready, from the daemon's "listening on " line, serves as the address in the resource name.
    const std::string resource = "sync://" + refusing.ready + "/sync_1";
    ViSession vi = 0;
    EXPECT_EQ(hex(tiktal_init(resource.c_str(), VI_FALSE, VI_FALSE, &vi)),
              hex(tiktalerr_remoteDeviceCommunicationFailure));
    tiktaltest::stopChild(refusing.pid, SIGTERM, 5s);

    configure("");
    tiktaltest::StartedChild daemon = tiktaltest::startChild(command, "listening on ", 10s);
    ASSERT_EQ(daemon.problem, "");
    ASSERT_EQ(hex(tiktal_init(("sync://" + daemon.ready + "/sync_1").c_str(), VI_FALSE, VI_FALSE, &vi)),
              hex(VI_SUCCESS));
    ASSERT_TRUE(timedtest::waitForSocket(folder + "/run/PTP1.ptp4l.sock"));
    // Repeated reads check that the daemon keeps serving after each hostile answer.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(int32Of("PTP1", TIKTAL_ATTR_1588_PRIORITY1, vi), hex(tiktalerr_attrNotAvailable));
    EXPECT_EQ(hex(tiktal_SetAttributeViInt32(vi, "PTP1", TIKTAL_ATTR_1588_PRIORITY1, 7)), hex(tiktalerr_attrReadonly));
    EXPECT_EQ(hex(tiktal_PersistConfig(vi)), hex(tiktalerr_attrReadonly));
    // The interface comes from the configuration, so it reads even though the instance does not
    // answer.
    EXPECT_EQ(stringOf("PTP1", TIKTAL_ATTR_1588_INTERFACE, vi), "lo");
    // The selected reference is the one in the SLAVE state, past the instance that does not answer.
    EXPECT_TRUE(eventually([&] { return stringOf(nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE, vi) == "PTP2"; }, 10s));
    ViReal64 offset = 0;
    EXPECT_EQ(hex(tiktal_GetAttributeViReal64(vi, nullptr, TIKTAL_ATTR_SELECTED_TIME_REFERENCE_OFFSET_NS, &offset)),
              hex(VI_SUCCESS));
    EXPECT_EQ(offset, 1500);
    tiktal_close(vi);
    EXPECT_EQ(tiktaltest::stopChild(daemon.pid, SIGTERM, 5s), 0);

    // An unknown member must stop the daemon at start. The shell merges standard error into its
    // output and appends the exit status, which must be 2.
    configure(R"("timeReferences2": 1, )");
    const std::string refused = timedtest::capture(
        {"sh", "-c", "\"$0\" --config \"$1\" 2>&1; echo status $?", TIKTAL_TIMED, folder + "/timed.json"});
    EXPECT_NE(refused.find("timeReferences2"), std::string::npos) << refused;
    EXPECT_NE(refused.find("status 2"), std::string::npos) << refused;
    tiktaltest::removeFolder(folder);
}

}  // namespace
