// The daemon's configuration file, and its ptp4l processes: fake ptp4l scripts that record how
// they were started (the real ptp4l is started by the daemon in timed_test).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "supervision/settings.h"
#include "supervision/supervisor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A temporary directory that is removed with all its contents on destruction; the template must be
// a writable buffer because mkdtemp fills in the Xs.
struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/tkt-sup.XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { fs::remove_all(path); }
};

// A missing file gives an empty text.
std::string readText(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Builds one timeReferences entry as JSON. `extra` goes in just before the closing brace, so it
// must start with a comma: reference("A", R"(,"enabled":false)") ends in ,"enabled":false}.
std::string reference(const std::string& name, const std::string& extra = "",
                      const std::string& type = "IEEE 1588-2008", const std::string& interface = "lo") {
    return R"({"name":")" + name + R"(","type":")" + type + R"(","interface":")" + interface + "\"" + extra + "}";
}

// `top` is placed before timeReferences, so it must end with a comma.
std::string configuration(const std::string& references, const std::string& top = "") {
    return "{" + top + R"("timeReferences":[)" + references + "]}";
}

// A process that has ended but not been reaped yet (a zombie) counts as ended.
bool alive(int pid) {
    // Signal 0 only checks that the pid exists, and a zombie still passes that check, so the state
    // letter in /proc/<pid>/stat is read.
    if (pid <= 0 || kill(pid, 0) != 0) return false;
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    // The state follows the last ')' because the command name in parentheses may itself contain
    // ')'; the text ") Z" marks a zombie.
    const std::size_t state = stat.rfind(')');
    return state != std::string::npos && stat.compare(state, 3, ") Z") != 0;
}

// Checks once more after the limit, so a condition that becomes true right at the end still
// counts.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms))
        if (condition()) return true;
    return condition();
}

int lineCount(const std::string& path) {
    const std::string text = readText(path);
    // Each start of the fake appends one line, so the count is the number of starts; a missing
    // file counts as 0.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(TimedSettings, RefusesMalformedNamingTheMember) {
    // Seventeen entries, R0 to R16, a count the parser must refuse.
    std::string seventeen = reference("R0");
    for (int i = 1; i < 17; ++i) seventeen += "," + reference("R" + std::to_string(i));
    const struct {
        std::string text, message;
    } cases[] = {
        {configuration(reference("A"), R"("bogus":1,)"), "bogus: not a member"},
        {configuration(reference("A"), R"("device":"a","device":"b",)"), "device: given twice"},
        {configuration(reference("A", "", "IEEE 1588")), "timeReferences[0].type: \"IEEE 1588\" is not"},
        {configuration(reference("A", "", "IEEE 1588-2008", "tkt9")),
         "timeReferences[0].interface: \"tkt9\" is not an interface of this system"},
        {configuration(reference("A") + "," + reference("A")), "timeReferences[1].name: \"A\" is the name of another"},
        {configuration(reference("A", R"(,"ptp4l":{"uds_address":"/tmp/x"})")), "timeReferences[0].ptp4l.uds_address"},
        {configuration(reference("A", R"(,"ptp4l":{"userDescription":"a\nuds_address /x"})")),
         "timeReferences[0].ptp4l.userDescription"},
        {configuration(reference("A", R"(,"ptp4l":{"priority1":[1]})")),
         "timeReferences[0].ptp4l.priority1: not a JSON text"},
        {configuration(reference("A", R"(,"enabled":"yes")")), "timeReferences[0].enabled: not true or false"},
        {configuration(reference("A", "", "IEEE 1588-2008", "lo\\u0000x")), "configuration: a text holds U+0000"},
        {configuration(reference("\xC3\x28")), "configuration: not valid UTF-8"},
        {configuration(seventeen), "timeReferences: holds 17 entries"},
        {"{}", "timeReferences: missing"},
        {configuration(reference("A"), R"("listen":"127.0.0.2:65536",)"), "listen:"},
        {configuration(reference("A"), R"("clients":["10.0.0.256"],)"), "clients[0]: \"10.0.0.256\""},
        {configuration(reference("A")) + "{}", "configuration: more than one JSON value"},
        {std::string(20, '[') + std::string(20, ']'), "configuration: nested deeper"},
    };
    // Each case must throw SettingsError with a message that starts with the expected text (rfind
    // at position 0 is a prefix test); a case the parser accepts is reported as a failure.
    for (const auto& c : cases) {
        try {
            timed::parseSettings(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const timed::SettingsError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what() << "\nfor: " << c.text;
        }
    }
}

TEST(TimedSettings, RoundTripsAndSavesAtomically) {
    const std::string text = configuration(
        reference("PTP1", R"(,"ptp4l":{"logSyncInterval":-3,"step_threshold":0.5,"productDescription":";;x 1"})") +
            "," + reference("AS-2", R"(,"enabled":false)", "IEEE 802.1AS-2011 TAB"),
        R"("listen":"[::1]:8481","device":"dev_2","readOnly":true,"clients":["10.0.0.1","fe80::1"],)");
    const timed::Settings settings = timed::parseSettings(text);
    const std::string printed = timed::printSettings(settings);
    // Printing must be stable: printing the parsed printout gives the same text again.
    EXPECT_EQ(timed::printSettings(timed::parseSettings(printed)), printed);

    // A minimal configuration shows the defaults of the top-level members and of enabled.
    const timed::Settings defaults = timed::parseSettings(configuration(reference("A")));
    EXPECT_EQ(defaults.listen, "127.0.0.2:8480");
    EXPECT_EQ(defaults.device, "sync_1");
    EXPECT_TRUE(!defaults.readOnly && defaults.clients.empty() && defaults.timeReferences[0].enabled);

    Folder folder;
    const std::string path = folder.path + "/timed.json";
    timed::saveSettings(path, defaults);
    // The two saves must leave different inode numbers, which renaming a new file gives and
    // rewriting in place does not.
    struct stat first {};
    stat(path.c_str(), &first);
    timed::saveSettings(path, settings);
    struct stat second {};
    stat(path.c_str(), &second);
    EXPECT_NE(first.st_ino, second.st_ino) << "replaced by a rename, not rewritten in place";
    EXPECT_EQ(readText(path), printed);
    // Only timed.json may remain in the folder after both saves.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1)
        << "no temporary file left";
}

// A fake ptp4l: records its arguments, its configuration, a child of its own in its process group
// and, last, its start; then sleeps (or ends as `end` says).
struct FakePtp4l {
    Folder folder;
    std::string program = folder.path + "/ptp4l";
    std::string starts = folder.path + "/starts";

    // The supervisor passes -f and the path, so $2 is the configuration, and cp keeps what ptp4l
    // would read. The background sleep is the grandchild whose pid is saved. The start line is
    // written last, so a counted start means the other files are already complete.
    explicit FakePtp4l(const std::string& end = "exec sleep 1000\n") {
        std::ofstream(program) << "#!/bin/sh\necho \"$*\" > " << folder.path << "/args\ncp \"$2\" " << folder.path
                               << "/seen.cfg\nsleep 1000 &\necho $! > " << folder.path << "/grandchild\necho $$ >> "
                               << starts << "\n"
                               << end;
        chmod(program.c_str(), 0755);
    }
    // The program to start as ptp4l, and a run folder inside the fake's folder.
    timed::SupervisorOptions options() const { return {program, folder.path + "/run"}; }
    int grandchild() const { return std::atoi(readText(folder.path + "/grandchild").c_str()); }
};

timed::TimeReferenceSettings parsedReference(const std::string& json) {
    return timed::parseSettings(configuration(json)).timeReferences[0];
}

TEST(TimedSupervisor, WritesTheInstanceConfiguration) {
    FakePtp4l fake;
    timed::Supervisor supervisor(fake.options());
    const std::string run = fake.folder.path + "/run";
    // Puts an ordinary file where the instance's socket goes, to check that the supervisor removes
    // it before the start.
    std::ofstream(supervisor.serverSocket("AS1")) << "stale";

    supervisor.start(parsedReference(
        reference("AS1", R"(,"ptp4l":{"free_running":1,"priority1":100,"logSyncInterval":-4})", "IEEE 802.1AS-2011")));
    // Waits for the start line, which the fake writes after args and seen.cfg.
    ASSERT_TRUE(waitFor([&] { return lineCount(fake.starts) == 1; }));
    EXPECT_FALSE(fs::exists(supervisor.serverSocket("AS1"))) << "the old socket is removed before the start";
    EXPECT_EQ(readText(fake.folder.path + "/args"), "-f " + run + "/AS1.cfg\n");
    // The expected file gives the order: the socket and logging lines, the lines that come with
    // the IEEE 802.1AS-2011 type, then the reference's own ptp4l members as given, and last a
    // section for the interface.
    EXPECT_EQ(
        readText(fake.folder.path + "/seen.cfg"),
        "[global]\nuds_address " + run +
            "/AS1.ptp4l.sock\nuse_syslog 0\nverbose 1\nmessage_tag [AS1]\n"
            "gmCapable 1\npriority2 248\nlogAnnounceInterval 0\nsyncReceiptTimeout 3\nneighborPropDelayThresh 800\n"
            "min_neighbor_prop_delay -20000000\nassume_two_step 1\npath_trace_enabled 1\nfollow_up_info 1\n"
            "transportSpecific 0x1\nptp_dst_mac 01:80:C2:00:00:0E\nnetwork_transport L2\ndelay_mechanism P2P\n"
            "free_running 1\npriority1 100\nlogSyncInterval -4\n[lo]\n");

    timed::TimeReferenceSettings bad = parsedReference(reference("AS1"));
    // A value that holds a newline and a section header must be refused by start rather than
    // written into the file.
    bad.set("userDescription", "x\n[global]", false);
    EXPECT_THROW(supervisor.start(bad), timed::SettingsError);
    // A run folder path of 75 characters is refused at construction.
    EXPECT_THROW(timed::Supervisor({fake.program, "/tmp/" + std::string(70, 'd')}), std::invalid_argument);
}

// The fake ignores SIGTERM, so stopping it and ending the supervisor must go on to SIGKILL.
TEST(TimedSupervisor, RestartsAKilledInstanceAndEndsInstancesForGoodEvenIgnoringSigterm) {
    // trap '' TERM makes the shell ignore SIGTERM, and the exec'd sleep keeps that ignored
    // disposition.
    FakePtp4l fake("trap '' TERM\nexec sleep 1000\n");
    int last = 0;
    {
        timed::Supervisor supervisor(fake.options());
        supervisor.start(parsedReference(reference("P")));
        const int first = supervisor.pid("P");
        ASSERT_TRUE(waitFor([&] { return lineCount(fake.starts) == 1; }));
        const int firstGrandchild = fake.grandchild();

        const auto killed = std::chrono::steady_clock::now();
        // Only the instance is killed, not its group, so the grandchild lives on unless the
        // supervisor ends the group.
        kill(first, SIGKILL);
        ASSERT_TRUE(waitFor([&] { return supervisor.pid("P") != 0 && supervisor.pid("P") != first; }));
        // The restart must come no sooner than about 900 ms after the kill.
        EXPECT_GE(std::chrono::steady_clock::now() - killed, 900ms) << "restarted after the back-off";
        EXPECT_FALSE(alive(firstGrandchild)) << "the dead instance's process group is ended with it";

        const int second = supervisor.pid("P");
        ASSERT_TRUE(waitFor([&] { return lineCount(fake.starts) == 2; }));
        // stop must end the instance and its grandchild even though both ignore SIGTERM.
        supervisor.stop("P");
        EXPECT_FALSE(alive(second));
        EXPECT_FALSE(alive(fake.grandchild()));
        supervisor.start(parsedReference(reference("Q")));
        last = supervisor.pid("Q");
        ASSERT_TRUE(waitFor([&] { return lineCount(fake.starts) == 3; }));
        // Waits past the back-off to see that the stopped P is not started again.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(supervisor.pid("P"), 0);
        EXPECT_EQ(lineCount(fake.starts), 3) << "no restart after stop";
    }
    // Leaving the scope destroyed the supervisor, which must have ended Q and its grandchild.
    EXPECT_FALSE(alive(last));
    EXPECT_FALSE(alive(fake.grandchild()));
}

TEST(TimedSupervisor, BacksOffAnInstanceThatExitsAtOnce) {
    FakePtp4l fake("exit 1\n");
    timed::Supervisor supervisor(fake.options());
    supervisor.start(parsedReference(reference("Q")));
    std::this_thread::sleep_for(4500ms);  // starts at about 0, 1 and 3 s
    // Allows 2 to 4 starts as slack around the 0, 1 and 3 s schedule.
    EXPECT_GE(lineCount(fake.starts), 2);
    EXPECT_LE(lineCount(fake.starts), 4);
    // Starting the reference again with enabled false stops it, which leaves it without a pid.
    supervisor.start(parsedReference(reference("Q", R"(,"enabled":false)")));
    EXPECT_EQ(supervisor.pid("Q"), 0);
}

}  // namespace
