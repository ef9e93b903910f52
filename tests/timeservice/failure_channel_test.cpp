// The failure channel: with TIKTAL_DEBUG set, each failure's details reach the debug output (or the
// file it names) as one JSON line, so that causes the status alone cannot tell apart can be told.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "child_process.h"
#include "stderr_capture.h"
#include "timeservice_support.h"

namespace {

using namespace ts;

struct Told {
    ViStatus status;
    std::vector<std::string> lines;
};

// Opens a session on `resource` and reads one priority, capturing standard error.
Told openAndRead(const std::string& resource) {
    testsupport::StderrCapture capture;
    Session session(resource);
    ViStatus status = session.status();
    if (status == VI_SUCCESS) status = int32Of(session.vi(), "PTP1", TIKTAL_ATTR_1588_PRIORITY1).status;
    return {status, capture.finish()};
}

// Checks the one line told: its status, the thread, and that its details mention `part`.
void expectTold(const Told& told, const std::string& part,
                ViStatus expected = tiktalerr_remoteDeviceCommunicationFailure) {
    EXPECT_STATUS(told.status, expected);
    ASSERT_EQ(told.lines.size(), 1u);
    const Json line = parse(told.lines[0]);
    const cJSON* failure = cJSON_GetObjectItemCaseSensitive(line.get(), "tiktal_failure");
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(failure, "status")->valuedouble, told.status);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(failure, "thread")->valuedouble, ::gettid());
    EXPECT_NE(told.lines[0].find(part), std::string::npos) << told.lines[0] << " does not mention " << part;
}

TEST(FailureChannel, TellsEachCauseApartOnlyWhenAsked) {
    TimeServiceSim sim;
    const std::string empty = tiktaltest::makeTemporaryFolder("failure_channel");
    const std::string shared = std::getenv("ZRSHAREDDIR");
    const std::string closedPort = "sync://127.0.0.2:1/sync_1";

    // The run-time libraries load with the first session, and a failed load is tried again.
    ::setenv("TIKTAL_DEBUG", "1", 1);
    ::setenv("ZRSHAREDDIR", empty.c_str(), 1);
    expectTold(openAndRead(sim.resource()), empty + "/zrssl/libzrsslinit.so");
    ::setenv("ZRSHAREDDIR", shared.c_str(), 1);
    ::unsetenv("TIKTAL_DEBUG");
    EXPECT_EQ(openAndRead(closedPort).lines.size(), 0u);

    ::setenv("TIKTAL_DEBUG", "1", 1);
    expectTold(openAndRead(closedPort), "Couldn't connect to server");
    sim.next(R"({"delayMs":60000})");
    expectTold(openAndRead(sim.resource()), "timed out");  // after the client's 5 s
    sim.release();
    sim.next(R"({"error":{"success":false,"errorCode":-123,"errorText":"the service says no","errorInfo":"i"}})");
    expectTold(openAndRead(sim.resource()), R"("errorCode":"-123","errorText":"the service says no","errorInfo":"i")",
               -123);

    const std::string file = empty + "/failures.jsonl";
    ::setenv("TIKTAL_DEBUG", file.c_str(), 1);
    EXPECT_EQ(openAndRead(closedPort).lines.size(), 0u);
    openAndRead(closedPort);
    std::ifstream told(file);
    std::string first, second;
    EXPECT_TRUE(std::getline(told, first) && std::getline(told, second));
    EXPECT_NE(second.find("Couldn't connect to server"), std::string::npos) << second;
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ::unsetenv("TIKTAL_DEBUG");
    tiktaltest::removeFolder(empty);
}

}  // namespace
