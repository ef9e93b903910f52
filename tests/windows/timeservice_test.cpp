// Time-service sessions under Wine: tiktal.dll loads its run-time libraries from the shared
// directory that the registry value ZRSHAREDDIR names, and reaches the simulator, a Linux process
// that windows-tests.sh started on a loopback address (TIKTAL_TEST_TIMESERVICE = HOST:PORT),
// through Wine's sockets, zrcurl.dll and libcurl. (What the library makes of the service's answers
// is the same on every system: tests/timeservice.)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>
#include <tiktal/tiktal.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr char kKey[] = "Software\\Korvane\\Common\\Installer";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) ADD_FAILURE() << name << " is not set: run this program through windows-tests.sh";
    return value ? value : "";
}

const std::string kHost = environment("TIKTAL_TEST_TIMESERVICE");
const std::string kResource = "sync://" + kHost + "/sync_1";

void setRegistryValue(const char* name, const std::string& value) {
    ASSERT_EQ(
        RegSetKeyValueA(HKEY_LOCAL_MACHINE, kKey, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1)),
        ERROR_SUCCESS);
}

class Session {
public:
    explicit Session(const std::string& resource) : _status(tiktal_init(resource.c_str(), VI_FALSE, VI_FALSE, &_vi)) {}
    ~Session() { tiktal_close(_vi); }
    ViStatus status() const { return _status; }
    ViSession vi() const { return _vi; }

private:
    ViSession _vi = 0;
    ViStatus _status;
};

// Runs first: no run-time library is loaded yet. Folders that lack the HTTP library, hold one
// without a function the library needs, or one whose own libcurl is missing, fail the open as on
// other systems, load nothing, and are tried again; the real folder then works for good.
TEST(Loading, EveryBrokenFolderFailsAndLoadsNothingThenTheRealOneLoadsForGood) {
    char value[MAX_PATH], temporary[MAX_PATH];
    DWORD size = sizeof value;
    ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, kKey, "ZRSHAREDDIR", RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    const std::string shared = value, broken = TIKTAL_SHARED_DIR_BROKEN;
    GetTempPathA(MAX_PATH, temporary);
    // The SSL initialisation library and the HTTP library without the libcurl that the first links.
    const std::string noLibcurl = std::string(temporary) + "tiktal-no-libcurl";
    for (const char* sub : {"", "\\zrssl", "\\zrcurl"}) CreateDirectoryA((noLibcurl + sub).c_str(), nullptr);
    for (const char* file : {"\\zrssl\\zrsslinit.dll", "\\zrcurl\\curlimpl.dll"})
        EXPECT_TRUE(CopyFileA((shared + file).c_str(), (noLibcurl + file).c_str(), FALSE)) << file;
    // Each failure is told on the channel the registry value TIKTAL_DEBUG names.
    const std::string told = std::string(temporary) + "tiktal-failures.jsonl";
    DeleteFileA(told.c_str());
    setRegistryValue("TIKTAL_DEBUG", told);

    for (const std::string& folder :
         {std::string("C:\\nonexistent\\shared"), broken + "\\no-curl", broken + "\\no-ssl", broken + "\\missing-name",
          broken + "\\no-uninit", broken + "\\init-null", noLibcurl}) {
        setRegistryValue("ZRSHAREDDIR", folder);
        ViSession vi = 99;
        EXPECT_EQ(tiktal_init(kResource.c_str(), VI_FALSE, VI_FALSE, &vi), tiktalerr_remoteDeviceCommunicationFailure)
            << folder;
        EXPECT_EQ(vi, 0u) << folder;
        EXPECT_FALSE(GetModuleHandleA("zrsslinit.dll") || GetModuleHandleA("curlimpl.dll") ||
                     GetModuleHandleA("libcurl-4.dll"))
            << folder;
    }

    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kKey, "TIKTAL_DEBUG");
    std::ifstream lines(told);
    std::vector<std::string> failures;
    for (std::string line; std::getline(lines, line);) failures.push_back(line);
    ASSERT_EQ(failures.size(), 7u);
    EXPECT_NE(failures[0].find(R"(C:\\nonexistent\\shared\\zrssl\\zrsslinit.dll: )"), std::string::npos) << failures[0];
    for (const std::string& failure : failures)
        EXPECT_NE(failure.find("\"status\":" + std::to_string(tiktalerr_remoteDeviceCommunicationFailure)),
                  std::string::npos)
            << failure;

    setRegistryValue("ZRSHAREDDIR", shared);
    EXPECT_EQ(Session(kResource).status(), VI_SUCCESS);
    EXPECT_TRUE(GetModuleHandleA("curlimpl.dll"));
    // Once loaded, the libraries stay: the folder is not looked at again.
    setRegistryValue("ZRSHAREDDIR", "C:\\nonexistent\\shared");
    EXPECT_EQ(Session(kResource).status(), VI_SUCCESS);
    setRegistryValue("ZRSHAREDDIR", shared);
}

TEST(TimeServiceUnderWine, ASessionReadsAndWritesEachTypeAndTheTimeAndARefusedConnectionFails) {
    Session session(kResource);
    ASSERT_EQ(session.status(), VI_SUCCESS);
    const ViSession vi = session.vi();
    char text[64];
    EXPECT_EQ(tiktal_GetTimeReferenceNames(vi, 0, nullptr), 18);
    EXPECT_EQ(tiktal_GetTimeReferenceNames(vi, sizeof text, text), VI_SUCCESS);
    EXPECT_STREQ(text, "PTP1,BC1,AS1,TAB1");
    EXPECT_EQ(tiktal_GetAttributeViString(vi, "PTP1", TIKTAL_ATTR_1588_CLOCK_ID, sizeof text, text), VI_SUCCESS);
    EXPECT_STREQ(text, "00:80:2F:FF:FE:12:34:56");
    ViInt32 priority = 0;
    EXPECT_EQ(tiktal_SetAttributeViInt32(vi, "AS1", TIKTAL_ATTR_8021AS_PRIORITY1, 17), VI_SUCCESS);
    EXPECT_EQ(tiktal_GetAttributeViInt32(vi, "AS1", TIKTAL_ATTR_8021AS_PRIORITY1, &priority), VI_SUCCESS);
    EXPECT_EQ(priority, 17);

    // The service's time since the epoch, in nanoseconds, needs 64 bits, more than a long holds on
    // Windows; the simulator gives its clock, which is this machine's.
    ViUInt32 seconds = 0, nanoseconds = 0;
    ViUInt16 fraction = 7;
    const std::time_t now = std::time(nullptr);
    EXPECT_EQ(tiktal_GetTime(vi, &seconds, &nanoseconds, &fraction), VI_SUCCESS);
    EXPECT_LE(std::abs(static_cast<long long>(seconds) - now), 60) << seconds << " against " << now;
    EXPECT_LT(nanoseconds, 1000000000u);
    EXPECT_EQ(fraction, 0u);

    const std::size_t colon = kHost.rfind(':');
    EXPECT_EQ(Session("sync://" + kHost.substr(0, colon) + ":1/sync_1").status(),
              tiktalerr_remoteDeviceCommunicationFailure);
}

}  // namespace
