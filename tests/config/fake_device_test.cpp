// Simulated devices: the ".fake" files of the data directory as devices of their own, their
// properties and the mistakes of their files, and their place in the device list beside the
// modules of a machine that the machine command lays out.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "config/device_list.h"
#include "config/sync_fake_device_iterator.h"
#include "config_test_support.h"
#include "json/zrjsonlh.h"
#include "machine_command.h"
#include "platform/platform.h"

namespace {

using configtest::Details;
using configtest::failureOf;
using tiktalsae::SyncFakeDeviceIterator;
using Strings = std::vector<std::string>;

// Each test gets a fresh Sysroot in _root, so the data directory starts out missing and the tests
// below create it by writing the first file into it.
class FakeDevices : public ::testing::Test {
protected:
    std::string pathOf(const std::string& file) const { return _root.dataDirectory() + "/" + file; }
    void fake(const std::string& file, const std::string& text) const { configtest::writeText(pathOf(file), text); }
    // The whole argument text goes to the machine command as it is, so the JSON of the create call
    // carries its own single quotes.
    void machine(const std::string& arguments) const { tiktaltest::runMachineCommand(arguments); }

    // The device names of the data directory, each checked to be its token, path and instance id.
    static Strings names() {
        Strings found;
        // A mismatch is recorded by EXPECT and the name is still collected, so one test sees every
        // device even when some of them disagree.
        for (SyncFakeDeviceIterator devices; !devices.isEnd(); devices.next()) {
            found.push_back(devices.getToken());
            EXPECT_EQ(devices.getInterfacePath(), found.back());
            EXPECT_EQ(devices.getInstanceId(), found.back());
        }
        return found;
    }

    configtest::Sysroot _root;
};

// The platform's side: the listing tells regular files from the rest without following links,
// and reading refuses what is not a regular file at once, a pipe too (it would block).
TEST_F(FakeDevices, ThePlatformListsTheFolderSortedAndReadsOnlyRegularFiles) {
    // The vector starts with a stale entry: the ENOENT check then shows that a failed listing of
    // the still-missing directory also empties it.
    std::vector<platform::DirectoryEntry> entries{{"stale", true}};
    EXPECT_EQ(platform::listDirectory(_root.dataDirectory(), entries), ENOENT);
    EXPECT_TRUE(entries.empty());
    fake("b", "text");
    fake("A", "");
    // The link points at a regular file, yet it is listed without " file" because the listing does
    // not follow links.
    std::filesystem::create_symlink(pathOf("b"), pathOf("link"));
    ASSERT_EQ(::mkfifo(pathOf("pipe").c_str(), 0600), 0);
    std::filesystem::create_directories(pathOf("folder"));
    ASSERT_EQ(platform::listDirectory(_root.dataDirectory(), entries), 0);
    Strings listed;
    for (const platform::DirectoryEntry& entry : entries) listed.push_back(entry.name + (entry.regularFile ? " file" : ""));
    // Only A and b are regular files; the link, the pipe and the folder are listed with the flag
    // false, all in sorted order.
    EXPECT_EQ(listed, (Strings{"A file", "b file", "folder", "link", "pipe"}));

    // The text starts non-empty, so the read below must replace it and not append to it.
    std::string text = "stale";
    // The limit is inclusive: the 4-byte file reads with a limit of 4, while a limit of 3 gives
    // EFBIG and leaves the text empty.
    EXPECT_FALSE(platform::readRegularFile(pathOf("b"), 4, text));
    EXPECT_EQ(text, "text");
    EXPECT_EQ(platform::readRegularFile(pathOf("b"), 3, text).code, EFBIG);
    EXPECT_EQ(text, "");
    // A link, a pipe, a folder and a missing file all give the same ENOENT, so callers cannot tell
    // them apart by the code.
    for (const char* other : {"link", "pipe", "folder", "missing"})
        EXPECT_EQ(platform::readRegularFile(pathOf(other), 4, text).code, ENOENT) << other;
}

TEST_F(FakeDevices, EachFileWithTheExtensionFakeIsADeviceNamedAfterIt) {
    // With no data directory the iterator is at its end at once instead of failing.
    EXPECT_TRUE(names().empty()) << "no data directory: no devices";
    fake("board1.fake", "{}");
    fake("a.b.fake", "{}");
    // None of these becomes a device; their content is not JSON, so reading any of them would have
    // failed the listing.
    for (const char* ignored : {"board2.FAKE", "board3.fake.bak", "fake", ".fake", "\xff.fake", "tiktal.config"})
        fake(ignored, "not even JSON");
    // A folder and a link pass the name check but are skipped, in line with the regular-file flag
    // of the listing.
    std::filesystem::create_directories(pathOf("folder.fake"));
    std::filesystem::create_symlink(pathOf("board1.fake"), pathOf("link.fake"));
    // The token is FAKE:TIKTAL: followed by the name without its last ".fake"; inner dots stay,
    // and a.b sorts before board1.
    EXPECT_EQ(names(), (Strings{"FAKE:TIKTAL:a.b", "FAKE:TIKTAL:board1"}));

    SyncFakeDeviceIterator devices;
    // Two steps pass both devices; past the end every accessor fails rather than returning a
    // value.
    devices.next();
    devices.next();
    EXPECT_TRUE(devices.isEnd());
    for (const Details& none : {failureOf([&] { devices.getToken(); }),
                                failureOf([&] { devices.getBusPropertyU32("pciDeviceID"); })}) {
        // Only one record is given, with no file path, since there is no current file to name.
        EXPECT_EQ(none.code, -52006);
        EXPECT_EQ(none.records, (Strings{"# No current simulated device"}));
    }
}

TEST_F(FakeDevices, PropertiesAreTheMembersOfTheFileChecked) {
    fake("board1.fake", R"({"serialNumber":"5eed0001","pciBusNumber":4294967295,"pcideviceNUMBER":0,"fraction":1.5,)"
                        R"("negative":-1,"tooLarge":4294967296,"digits":"7","flag":true,"seven":7})");
    SyncFakeDeviceIterator device;
    // 4294967295 is the largest unsigned 32-bit value and is accepted; 4294967296, one above it,
    // is refused below.
    EXPECT_EQ(device.getBusPropertyU32("pciBusNumber"), 4294967295u);
    EXPECT_EQ(device.getDevicePropertyU32("pciDeviceNumber"), 0u) << "names match ignoring ASCII case";
    EXPECT_EQ(device.getDevicePropertyString("serialNumber"), "5eed0001");
    // The bus and device getters both read the members at the top of the same file.
    EXPECT_EQ(device.getBusPropertyString("digits"), "7");

    const std::string path = "kUsageTypeFilePath=" + pathOf("board1.fake");
    const Details missing = failureOf([&] { device.getBusPropertyU32("pciRevision"); });
    EXPECT_EQ(missing.code, -52006);
    EXPECT_EQ(missing.constant, "jsonErrorsObjectItemNotFound");
    EXPECT_EQ(missing.records, (Strings{path, "# No member \"pciRevision\""}));
    EXPECT_EQ(failureOf([&] { device.getDevicePropertyString("pciSlotPath"); }).code, -52006);
    // Each member is present but not an unsigned 32-bit integer (1.5, -1, 2^32, a digit string, a
    // boolean), so each gives -52004, unlike -52006 for a missing member.
    for (const char* name : {"fraction", "negative", "tooLarge", "digits", "flag"}) {
        const Details wrong = failureOf([&] { device.getDevicePropertyU32(name); });
        EXPECT_EQ(wrong.code, -52004) << name;
        EXPECT_EQ(wrong.records.at(0), path) << name;
    }
    // No conversion runs the other way either: a number is not read as text.
    EXPECT_EQ(failureOf([&] { device.getBusPropertyString("seven"); }).records, (Strings{path, "# \"seven\" is not text"}));
}

TEST_F(FakeDevices, AFileThatIsNoDeviceFailsTheStepThatReachesItNamingTheFile) {
    fake("a.fake", "{}");  // read on construction; b.fake is read by the step after it
    // "{}" plus kMaxFileSize - 2 spaces is exactly kMaxFileSize bytes and still valid JSON; the
    // second case adds one space to go one byte over.
    const std::string padded = "{}" + std::string(SyncFakeDeviceIterator::kMaxFileSize - 2, ' ');
    const std::string file = "kUsageTypeFilePath=" + pathOf("b.fake");
    const struct {
        std::string text;
        std::int32_t code;
        Strings records;
    } cases[] = {{"", -52005, {file, "# The file is not JSON"}},
                 {padded + " ", -52005, {file, "# The file is larger than 1 MiB"}},
                 {"[{}]", -52004, {file, "# The file is not a JSON object"}}};
    for (const auto& c : cases) {
        fake("b.fake", c.text);
        // A fresh iterator per case reads a.fake without error on construction, so the failure can
        // only come from the step onto b.fake.
        SyncFakeDeviceIterator devices;
        const Details failed = failureOf([&] { devices.next(); });
        EXPECT_EQ(failed.code, c.code) << c.records.back();
        EXPECT_EQ(failed.records, c.records);
    }
    fake("b.fake", padded);
    // At exactly the limit the file still counts as a device.
    EXPECT_EQ(names().size(), 2u) << "exactly 1 MiB is still a device";

    // A file that cannot be opened: root opens any file, so the child drops to the user nobody.
    ASSERT_EQ(::chmod(pathOf("b.fake").c_str(), 0), 0);
    // The root gets 0755 so the unprivileged child can still reach the file, which mode 0 then
    // refuses to open.
    ASSERT_EQ(::chmod(_root.root().c_str(), 0755), 0);
    // The child runs in its own process so that dropping privileges leaves the test process
    // untouched; any mismatch throws, and the parent expects status 0.
    const pid_t child = configtest::startProcess([&] {
        // The drop happens only under root; a non-root run already lacks access to a mode-0 file.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) throw std::runtime_error("setuid");
        const Details failed = failureOf([] { SyncFakeDeviceIterator devices; devices.next(); });
        if (failed.code != -52006 || failed.api != "open" || failed.osCode != EACCES ||
            failed.records != Strings{file, "# Failed to open file"})
            throw std::runtime_error("not the failure to open the file");
    });
    EXPECT_EQ(configtest::exitStatusOf(child), 0);
}

TEST_F(FakeDevices, TheDeviceListHoldsThemAfterTheModules) {
    machine("create " + _root.root() + R"( '{"chassis":[{"number":1,"slots":{"2":{}}}]}')");
    // The fake command supplies board1's file, whose values show up in the configured entry below.
    machine("fake " + _root.root() + " board1");
    const std::string token = "FAKE:TIKTAL:board1";
    // Each call reloads the device list and prints the configured or provided part of the token's
    // entry, or "none" when it is absent.
    const auto entry = [&](bool provided) {
        const zrjsonconfig::ConfigurationData data = tiktalsae::loadDeviceList();
        const auto found = data.find(token);
        return found ? zrjsonlh::printUnformatted(provided ? found->provided() : found->configured()) : "none";
    };
    const zrjsonconfig::JsonTree file = tiktalsae::loadDeviceList().configuredJson();
    const cJSON* devices = cJSON_GetObjectItem(file.get(), "devices");
    ASSERT_EQ(cJSON_GetArraySize(devices), 2);
    // Of the two devices, the fake one comes second.
    EXPECT_EQ(devices->child->next->string, token) << "modules first";
    // Its PCI address is in no chassis, so it gets a numbered alias and no PXI location.
    const std::string configured = R"({"alias":"Sync1","serial_number":"5eed0001","simulated":false,"device_id":29701,)"
                                   R"("subsystem_id":31243,"pxi_chassis_number":-1,"pxi_slot_number":-1})";
    EXPECT_EQ(entry(false), configured);
    // rfind at position 0 tests only for a prefix, so just the start of the provided part is
    // pinned.
    EXPECT_EQ(entry(true).rfind(R"({"is_present":true,"interface_path":"FAKE:TIKTAL:board1","pci_bus":255,)", 0), 0u);

    // A file without a property that the providers ask for fails the list and leaves the
    // configuration file as it was.
    const std::string before = configtest::readText(_root.configPath());
    // An empty object lacks every property, so the first property the providers ask for fails the
    // whole list.
    fake("broken.fake", "{}");
    testing::internal::CaptureStderr();
    EXPECT_EQ(failureOf([] { tiktalsae::loadDeviceList(); }).code, -52006);
    // The captured error output must name the broken file.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(pathOf("broken.fake")), std::string::npos);
    EXPECT_EQ(configtest::readText(_root.configPath()), before);
}

}  // namespace
