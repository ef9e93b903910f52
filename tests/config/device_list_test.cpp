// The device list on a simulated machine laid out by the machine command: the attribute providers,
// the file's devices merged with the modules present and the simulated devices (".fake" files), and
// the file written only when it changes and left as it was by a failure.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/attribute_provider.h"
#include "config/configuration.h"
#include "config/device_list.h"
#include "config/pxi_attribute_provider.h"
#include "config/sync_attribute_provider.h"
#include "config/sync_fake_device_iterator.h"
#include "config_test_support.h"
#include "machine_command.h"
#include "json/zrjsonlh.h"

namespace {

using configtest::Details;
using configtest::failureOf;
using configtest::printed;
using configtest::Strings;
using tiktalsae::SyncFakeDeviceIterator;
using zrjsonconfig::ConfigurationData;
using zrjsonconfig::JsonTree;

// Runs `provider` on the attributes `configured` (JSON text) and an empty provided object; returns
// both printed as "configured | provided".
std::string provide(zrjsonconfig::AttributeProviderInterface& provider, zrjsonconfig::DeviceIteratorInterface* device,
                    const char* configured, ConfigurationData data = {}) {
    // The provider edits this tree in place, so the text printed before " | " shows the configured
    // attributes after it ran.
    JsonTree attributes(zrjsonlh::parse(configured));
    // The provided object starts empty, so anything printed after " | " was added by the provider.
    JsonTree provided = zrjsonconfig::newObject();
    // `data` is a copy, so a provider that adds to it cannot change what the next case sees.
    provider.provide(device, data, attributes.get(), provided.get());
    return printed(attributes.get()) + " | " + printed(provided.get());
}

// Each case runs one provider alone on its own attributes, so an expected string shows exactly
// what that provider reads and writes.
TEST(AttributeProviders, WhatEachWritesForADiscoveredDeviceAndForOneOfTheFileAlone) {
    zrjsonconfig::SimpleAliasFactory factory("Sync");
    zrjsonconfig::AliasAttributeProvider aliases(factory);
    zrjsonconfig::SerialNumberAttributeProvider serials;
    zrjsonconfig::IsSimulatedAndIsPresentAttributeProvider presence;
    tiktalsae::HardwareRevisionAttributeProvider revisions;
    tiktalsae::PCILinkSpeedAttributeProvider speeds;
    configtest::FakeDevice found;
    ConfigurationData sync1;
    // SYNC1 is already taken in the data, so the alias factory skips Sync1 and gives Sync2. The
    // match ignores case, as the second case shows.
    sync1.add("other", JsonTree(zrjsonlh::parse(R"({"alias":"SYNC1"})")), zrjsonconfig::newObject());
    // The provider is held by reference, so every case runs the instance made above.
    const struct {
        zrjsonconfig::AttributeProviderInterface& provider;
        zrjsonconfig::DeviceIteratorInterface* device;
        const char* configured;
        const char* expected;
    } cases[] = {
        {aliases, &found, R"({"Alias":"Mine"})", R"({"Alias":"Mine"} | {})"},             // the member in any case
        {aliases, &found, R"({"alias":null,"n":1})", R"({"alias":"Sync2","n":1} | {})"},  // not text; Sync1 is taken
        {serials, nullptr, R"({"serial_number":"old"})", R"({"serial_number":"old"} | {})"},
        {presence, nullptr, R"({"simulated":1})", R"({"simulated":1} | {"is_present":false})"},  // only true
        {revisions, nullptr, "{}", R"({} | {"hardware_revision":""})"},
        // 2 (5 GT/s) is speed 1; the low 8 bits of 0x103 are 3 (8 GT/s), speed 2.
        {speeds, &found, "{}", R"({} | {"pci_link_speed":1,"pci_link_speed_max":2})"},
        {speeds, nullptr, "{}", R"({} | {"pci_link_speed":-1,"pci_link_speed_max":-1})"},
    };
    // The cases share `found`, which is not changed until after this loop.
    for (const auto& c : cases)
        EXPECT_EQ(provide(c.provider, c.device, c.configured, sync1), c.expected) << c.configured;

    // Revisions 1 to 26 become the letters A to Z. Revision 0 and anything above 26 give empty
    // text, including 0x101, whose low byte alone would be 1.
    for (const auto& [revision, letter] :
         std::vector<std::pair<std::uint32_t, const char*>>{{1, "A"}, {26, "Z"}, {0, ""}, {27, ""}, {0x101, ""}}) {
        // The change stays in `found`, so the speed checks below see the last revision set here.
        found.numbers["pciRevision"] = revision;
        EXPECT_EQ(provide(revisions, &found, "{}"), std::string(R"({} | {"hardware_revision":")") + letter + "\"}");
    }
    // A current rate of 4 is not one the provider maps, so it gives -1. The low 8 bits of 0x101
    // are 1 (2.5 GT/s), which gives speed 0.
    found.numbers["pcieTransferRate"] = 4;
    found.numbers["pcieMaxTransferRate"] = 0x101;
    EXPECT_EQ(provide(speeds, &found, "{}"), R"({} | {"pci_link_speed":-1,"pci_link_speed_max":0})");
}

TEST(AttributeProviders, PciIdentityAndLocationWithoutTheChassisLibrary) {
    // With no chassis library the provider cannot place a device, so chassis and slot come from
    // the file or are -1.
    zrjsonconfig::PXIAttributeProvider pxi(nullptr);
    configtest::FakeDevice device;
    // These are the FakeDevice defaults: bus 3, device 4, function 1, widths 4 and 8.
    const std::string found =
        R"( | {"pci_bus":3,"pci_device":4,"pci_function":1,"pci_link_width":4,"pci_max_link_width":8})";
    // With no discovered device, bus, device and function are 0 and both widths are -1.
    const std::string absent =
        R"( | {"pci_bus":0,"pci_device":0,"pci_function":0,"pci_link_width":-1,"pci_max_link_width":-1})";
    // 29701 is 0x7405 and 31243 is 0x7A0B, the FakeDevice's pciDeviceID and pciSubsystemID.
    const std::string hardwareIds =
        R"({"device_id":29701,"subsystem_id":31243,"pxi_chassis_number":-1,"pxi_slot_number":-1})";
    // `discovered` chooses between the FakeDevice and no device at all.
    const struct {
        bool discovered;
        const char* configured;
        std::string expected;
    } cases[] = {
        // Without the library the file's location stands.
        {true, R"({"pxi_chassis_number":2,"pxi_slot_number":5})",
         R"({"pxi_chassis_number":2,"pxi_slot_number":5,"device_id":29701,"subsystem_id":31243})" + found},
        {true, R"({"device_id":1})", hardwareIds + found},  // one identifier alone: both from the hardware
        {true, R"({"device_id":0,"subsystem_id":0})", hardwareIds + found},  // a discovered device is what it says
        {false, R"({"device_id":1,"subsystem_id":2})",
         R"({"device_id":1,"subsystem_id":2,"pxi_chassis_number":-1,"pxi_slot_number":-1})" + absent},
        {false, R"({"pxi_chassis_number":2147483647,"pxi_slot_number":-2147483648})",
         R"({"pxi_chassis_number":2147483647,"pxi_slot_number":-2147483648,"device_id":0,"subsystem_id":0})" + absent},
    };
    // Members the provider adds come after those the file already had, in the provider's fixed
    // order.
    for (const auto& c : cases) EXPECT_EQ(provide(pxi, c.discovered ? &device : nullptr, c.configured), c.expected);

    // A location in the file that is no number within 32 bits fails, as a missing property does.
    for (const char* wrong :
         {R"({"pxi_slot_number":"4"})", R"({"pxi_slot_number":2147483648})", R"({"pxi_chassis_number":-2147483649})"})
        EXPECT_EQ(failureOf([&] { provide(pxi, nullptr, wrong); }).code, -52004) << wrong;
    // A width beyond 31 bits is unknown.
    device.numbers["pcieLinkWidth"] = 0x7FFFFFFFu;
    // 0x7FFFFFFF still fits in 31 bits and is kept. 0x80000000 does not fit, so that width becomes
    // -1.
    device.numbers["pcieMaxLinkWidth"] = 0x80000000u;
    EXPECT_NE(provide(pxi, &device, "{}").find(R"("pci_link_width":2147483647,"pci_max_link_width":-1})"),
              std::string::npos);
    // Without the bus number, getBusPropertyU32 throws -52006, and the provider lets that failure
    // through.
    device.numbers.erase("pciBusNumber");
    EXPECT_EQ(failureOf([&] { provide(pxi, &device, "{}"); }).code, -52006);
}

class DeviceList : public ::testing::Test {
protected:
    void machine(const std::string& arguments) { tiktaltest::runMachineCommand(arguments); }
    // The layout is JSON, passed in single quotes as the other callers of the machine command pass
    // it.
    void create(const std::string& layout) { machine("create " + _root.root() + " '" + layout + "'"); }

    // The configured or provided attributes of the device with `alias`, printed.
    static std::string configured(const ConfigurationData& data, const std::string& alias, bool provided = false) {
        // The first device whose alias matches exactly, with case counted, is returned.
        for (const auto& [token, entry] : data.entries())
            if (const cJSON* item = cJSON_GetObjectItem(entry->configured(), "alias");
                item && alias == item->valuestring)
                return printed(provided ? entry->provided() : entry->configured());
        // A lookup that fails returns text rather than failing, so the comparison message shows
        // which alias was missing.
        return "no device " + alias;
    }
    // The lookup is by the configured alias, even though the provided attributes are returned.
    static std::string provided(const ConfigurationData& data, const std::string& alias) {
        return configured(data, alias, true);
    }
    std::string fileText() const { return configtest::readText(_root.configPath()); }
    std::string pathOf(const std::string& file) const { return _root.dataDirectory() + "/" + file; }
    void fake(const std::string& file, const std::string& text) const { configtest::writeText(pathOf(file), text); }
    // The inode number of the configuration file, or 0 when it is missing. The tests compare it to
    // tell whether the file was replaced.
    ino_t fileIdentity() const {
        struct stat status {};
        return ::stat(_root.configPath().c_str(), &status) == 0 ? status.st_ino : 0;
    }

    configtest::Sysroot _root;
};

// The token of the module in chassis 1, slot 2. The merge test writes it into the file, and the
// duplicate test expects it in the failure.
constexpr char kToken1Slot2[] = "PCI:VEN_1093&DEV_7405&SUBSYS_10937A0B&REV_02/0000:00:00:10";

TEST_F(DeviceList, ModulesPresentAreListedKeptWhenGoneAndTheFileWrittenOnlyWhenItChanges) {
    // Slot 6 holds a module of another kind, which is not listed. Slots 1/2, 1/4 and 3/5 give the
    // three devices.
    create(
        R"({"chassis":[{"number":1,"slots":{"2":{"serial":"c0ffee01"},"4":{"device":"0x7406"},"6":{"kind":"other"}}},)"
        R"({"number":3,"slots":{"5":{"revision":"0x03","linkSpeed":"8.0 GT/s PCIe"}}}]})");
    const ConfigurationData data = tiktalsae::loadDeviceList();
    ASSERT_EQ(data.entries().size(), 3u);
    // The chassis and slot come from the layout, and the serial number comes from the slot's
    // "serial".
    const std::string slot2 = R"({"alias":"PXI1Slot2","serial_number":"c0ffee01","simulated":false,"device_id":29701,)"
                              R"("subsystem_id":31243,"pxi_chassis_number":1,"pxi_slot_number":2})";
    EXPECT_EQ(configured(data, "PXI1Slot2"), slot2);
    // Hardware revision "B" and link speed 1 follow from the defaults of the simulated module. The
    // provider mapping is shown in the first test.
    EXPECT_EQ(
        provided(data, "PXI1Slot2"),
        R"({"is_present":true,"interface_path":")" + _root.root() +
            R"(/dev/tiktal0","pci_bus":2,"pci_device":2,)"
            R"("pci_function":0,"pci_link_width":4,"pci_max_link_width":4,"hardware_revision":"B","pci_link_speed":1,)"
            R"("pci_link_speed_max":1})");
    // In slot 3/5, revision 0x03 gives "C", and 8.0 GT/s gives speed 2.
    EXPECT_NE(provided(data, "PXI3Slot5").find(R"("hardware_revision":"C","pci_link_speed":2)"), std::string::npos);

    // The file holds exactly the configured attributes; loading again with nothing changed writes
    // nothing.
    EXPECT_EQ(printed(JsonTree(zrjsonlh::parse(fileText().c_str())).get()), printed(data.configuredJson().get()));
    // If the file were rewritten it would get a new inode, so an unchanged inode after the second
    // load means nothing was written.
    const ino_t written = fileIdentity();
    EXPECT_EQ(printed(tiktalsae::loadDeviceList().configuredJson().get()), printed(data.configuredJson().get()));
    EXPECT_EQ(fileIdentity(), written);
    // Nor does the same JSON with the devices in another order.
    const JsonTree reordered(zrjsonlh::parse(fileText().c_str()));
    cJSON* devices = cJSON_GetObjectItem(reordered.get(), "devices");
    // The key is copied first, because adding the item to the object frees the item's old key,
    // which is the very text that would be passed.
    const std::string first = devices->child->string;
    // The first device is moved to the end of the object: the same content in a different order.
    cJSON_AddItemToObject(devices, first.c_str(), cJSON_DetachItemViaPointer(devices, devices->child));
    configtest::writeText(_root.configPath(), printed(reordered.get()));
    tiktalsae::loadDeviceList();
    // The loader writes formatted text, as the merge test shows. So this unformatted text
    // surviving byte for byte means the load wrote nothing.
    EXPECT_EQ(fileText(), printed(reordered.get()));

    // A module that went away is not present and keeps what the file holds.
    machine("remove " + _root.root() + " tiktal0");
    const ConfigurationData gone = tiktalsae::loadDeviceList();
    ASSERT_EQ(gone.entries().size(), 3u) << "no device is lost";
    // Only the first 44 characters are compared: presence false and an empty interface path. The
    // PCI numbers that follow are not checked here.
    EXPECT_EQ(provided(gone, "PXI1Slot2").substr(0, 44), R"({"is_present":false,"interface_path":"","pci)");
    // The configured attributes, serial number included, are still those of the module that left.
    EXPECT_EQ(configured(gone, "PXI1Slot2"), slot2);

    // Another module in the slot of the absent one has the same token: it is that device again.
    machine("add " + _root.root() + " 1 2 --serial 0badcafe");
    // The token does not change with the serial number, so the new module takes over the existing
    // entry and its alias.
    const ConfigurationData back = tiktalsae::loadDeviceList();
    EXPECT_EQ(back.entries().size(), 3u);
    EXPECT_NE(configured(back, "PXI1Slot2").find(R"("serial_number":"0badcafe")"), std::string::npos);
    EXPECT_NE(provided(back, "PXI1Slot2").find(R"("is_present":true)"), std::string::npos);
    EXPECT_NE(fileText().find("0badcafe"), std::string::npos) << "and the file says so";
    // The serial number changed, so the file had to be replaced, and its inode differs from the
    // one recorded above.
    EXPECT_NE(fileIdentity(), written);
}

TEST_F(DeviceList, TheMergeKeepsWhatTheFileSaysOfItsDevicesAndOnlyThat) {
    // Only slots 2 and 4 hold modules, so the other devices of the file are not found.
    create(R"({"chassis":[{"number":1,"slots":{"2":{},"4":{}}}]})");
    // Version 2 that version 1 can read; a member of the file the driver does not know; a device
    // with a note, named by the user; an absent device that holds the alias the module in slot 4
    // would get; a simulated device; and a device with one identifier only.
    configtest::writeText(_root.configPath(),
                          std::string(R"({"version":2,"oldest_compatible_version":1,"comment":"x",)") +
                              R"("devices":{")" + kToken1Slot2 +
                              R"(":{"alias":"Clock","note":{"rack":7}},)"
                              R"("PCI:gone":{"alias":"pxi1slot4"},)"
                              R"("FAKE:TIKTAL:board1":{"alias":"Sim","simulated":true},)"
                              R"("PCI:half":{"alias":"Half","device_id":29701}}})");
    // The alias "pxi1slot4" in the file blocks PXI1Slot4 for the slot 4 module, since aliases are
    // compared ignoring case.
    const ConfigurationData data = tiktalsae::loadDeviceList();
    // The file's own members, including the unknown "note", keep their place. Members the
    // providers add follow them.
    EXPECT_EQ(configured(data, "Clock").substr(0, 48), R"({"alias":"Clock","note":{"rack":7},"serial_numbe)");
    EXPECT_NE(configured(data, "PXI1Slot4_1"), "no device PXI1Slot4_1") << "PXI1Slot4 is taken, ignoring case";
    // A device marked simulated counts as present even though it was not found, and it has no
    // interface path.
    EXPECT_NE(provided(data, "Sim").find(R"("is_present":true,"interface_path":"")"), std::string::npos);
    EXPECT_NE(provided(data, "pxi1slot4").find(R"("is_present":false)"), std::string::npos);
    // With only one identifier given, both are taken from the hardware. Here there is none, so
    // both are 0.
    EXPECT_EQ(configured(data, "Half"),
              R"({"alias":"Half","device_id":0,"serial_number":"","simulated":false,"subsystem_id":0,)"
              R"("pxi_chassis_number":-1,"pxi_slot_number":-1})")
        << "one identifier alone: both from the hardware, here absent";

    const std::string text = fileText();
    // A top-level member the driver does not know is dropped when the file is written.
    EXPECT_EQ(text.find("comment"), std::string::npos);
    // A prefix test (rfind from 0): the file is written tab-formatted as version 1, whatever
    // version it had.
    EXPECT_EQ(text.rfind("{\n\t\"version\":\t1,\n\t\"oldest_compatible_version\":\t1,\n\t\"devices\":", 0), 0u) << text;

    // Devices of the file that were found moved after those that were not, in the order found.
    Strings order;
    const zrjsonconfig::JsonTree json = data.configuredJson();
    for (const cJSON* device = cJSON_GetObjectItem(json.get(), "devices")->child; device; device = device->next)
        order.push_back(cJSON_GetObjectItem(device, "alias")->valuestring);
    // The three devices not found keep their file order. Clock (slot 2) and the new slot 4 module
    // follow in the order they were found.
    EXPECT_EQ(order, (Strings{"pxi1slot4", "Sim", "Half", "Clock", "PXI1Slot4_1"}));
}

TEST_F(DeviceList, TheSameModuleFoundTwiceFailsAndLeavesTheFileAsItWas) {
    create(R"({"chassis":[{"number":1,"slots":{"2":{}}}]})");
    // The file is empty before the load; the last check shows it is still empty afterwards.
    configtest::writeText(_root.configPath(), "");
    std::vector<std::unique_ptr<zrjsonconfig::DeviceIteratorInterface>> both;
    both.push_back(std::make_unique<zrjsonconfig::APALDeviceIterator>());
    both.push_back(std::make_unique<zrjsonconfig::APALDeviceIterator>());
    // Two iterators over the same machine report every module twice, so the token repeats.
    zrjsonconfig::CompositeDeviceIterator devices(std::move(both));
    zrjsonconfig::LockableFile file(zrjsonconfig::configFilePath(), false);
    zrjsonconfig::Configuration configuration(file);
    tiktalsae::SyncAttributeProvider provider;
    // Captured so that whatever the failing load prints on standard error stays out of the test
    // output.
    testing::internal::CaptureStderr();
    const Details twice = failureOf([&] { configuration.load(&devices, provider); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(twice.code, -52013);
    EXPECT_EQ(twice.records,
              (Strings{std::string("kUsageTypeToken=") + kToken1Slot2, "# Two devices have the same token"}));
    // The failed load leaves the empty file as it was; no partial list is written.
    EXPECT_EQ(fileText(), "");
}

// ---- simulated devices ----
class FakeDevices : public DeviceList {
protected:
    // The device names of the data directory, each checked to be its token, path and instance id.
    static Strings names() {
        // For a simulated device, the token, interface path and instance id are all the same text.
        Strings found;
        for (SyncFakeDeviceIterator devices; !devices.isEnd(); devices.next()) {
            found.push_back(devices.getToken());
            EXPECT_EQ(devices.getInterfacePath(), found.back());
            EXPECT_EQ(devices.getInstanceId(), found.back());
        }
        return found;
    }
};

TEST_F(FakeDevices, EachFileWithTheExtensionFakeIsADeviceNamedAfterIt) {
    // The data directory does not exist yet. The iterator then simply has no devices and does not
    // fail.
    EXPECT_TRUE(names().empty()) << "no data directory: no devices";
    fake("board1.fake", "{}");
    fake("a.b.fake", "{}");
    // None of these is a device: wrong case of extension, another extension, nothing before
    // ".fake", or the configuration file. Their text is never read.
    for (const char* ignored : {"board2.FAKE", "board3.fake.bak", "fake", ".fake", "\xff.fake", "tiktal.config"})
        fake(ignored, "not even JSON");
    std::filesystem::create_directories(pathOf("folder.fake"));
    // A link to a device file is not listed, nor is a folder with the extension. Only regular
    // files count.
    std::filesystem::create_symlink(pathOf("board1.fake"), pathOf("link.fake"));
    ASSERT_EQ(::mkfifo(pathOf("pipe.fake").c_str(), 0600), 0);  // would block a reader
    // Only the last ".fake" is removed, so "a.b.fake" names "a.b". The two are listed in name
    // order.
    EXPECT_EQ(names(), (Strings{"FAKE:TIKTAL:a.b", "FAKE:TIKTAL:board1"}));

    SyncFakeDeviceIterator devices;
    devices.next();
    devices.next();
    // Two devices mean two steps reach the end.
    EXPECT_TRUE(devices.isEnd());
    // Once the end is reached, every getter fails with -52006 instead of reading past it.
    for (const Details& none :
         {failureOf([&] { devices.getToken(); }), failureOf([&] { devices.getBusPropertyU32("pciDeviceID"); })}) {
        EXPECT_EQ(none.code, -52006);
        EXPECT_EQ(none.records, (Strings{"# No current simulated device"}));
    }
}

TEST_F(FakeDevices, PropertiesAreTheMembersOfTheFileChecked) {
    // Each member tests one rule: the largest 32-bit value, case in the name, a fraction, a
    // negative, a value one past 32 bits, digits as text, a boolean, and a number asked for as
    // text.
    fake("board1.fake", R"({"serialNumber":"5eed0001","pciBusNumber":4294967295,"pcideviceNUMBER":0,"fraction":1.5,)"
                        R"("negative":-1,"tooLarge":4294967296,"digits":"7","flag":true,"seven":7})");
    SyncFakeDeviceIterator device;
    EXPECT_EQ(device.getBusPropertyU32("pciBusNumber"), 4294967295u);
    // The file spells the name "pcideviceNUMBER", yet the lookup finds it.
    EXPECT_EQ(device.getDevicePropertyU32("pciDeviceNumber"), 0u) << "names match ignoring ASCII case";
    EXPECT_EQ(device.getDevicePropertyString("serialNumber"), "5eed0001");
    // A text member is returned as it stands by the string getter.
    EXPECT_EQ(device.getBusPropertyString("digits"), "7");

    // Every failure of a simulated device names its file as the first record.
    const std::string path = "kUsageTypeFilePath=" + pathOf("board1.fake");
    const Details missing = failureOf([&] { device.getBusPropertyU32("pciRevision"); });
    EXPECT_EQ(missing.code, -52006);
    EXPECT_EQ(missing.records, (Strings{path, "# No member \"pciRevision\""}));
    // Only a whole number from 0 to 4294967295 is accepted. Text that holds digits is not
    // converted.
    for (const char* name : {"fraction", "negative", "tooLarge", "digits", "flag"}) {
        const Details wrong = failureOf([&] { device.getDevicePropertyU32(name); });
        EXPECT_EQ(wrong.code, -52004) << name;
        EXPECT_EQ(wrong.records.at(0), path) << name;
    }
    // Unlike FakeDevice, a number is not turned into text.
    EXPECT_EQ(failureOf([&] { device.getBusPropertyString("seven"); }).records,
              (Strings{path, "# \"seven\" is not text"}));
}

TEST_F(FakeDevices, AFileThatIsNoDeviceFailsTheStepThatReachesItNamingTheFile) {
    fake("a.fake", "{}");  // read on construction; b.fake is read by the step after it
    // `padded` is exactly kMaxFileSize bytes long; the second case adds one more byte.
    const std::string padded = "{}" + std::string(SyncFakeDeviceIterator::kMaxFileSize - 2, ' ');
    const std::string file = "kUsageTypeFilePath=" + pathOf("b.fake");
    const struct {
        std::string text;
        std::int32_t code;
        Strings records;
    } cases[] = {{"", -52005, {file, "# The file is not JSON"}},
                 {padded + " ", -52005, {file, "# The file is larger than 1 MiB"}},
                 {"[{}]", -52004, {file, "# The file is not a JSON object"}}};
    // Each case builds a new iterator, and the failure appears at the step that reads b.fake.
    for (const auto& c : cases) {
        fake("b.fake", c.text);
        SyncFakeDeviceIterator devices;
        const Details failed = failureOf([&] { devices.next(); });
        EXPECT_EQ(failed.code, c.code) << c.records.back();
        EXPECT_EQ(failed.records, c.records);
    }
    fake("b.fake", padded);
    // A file of exactly the limit is still read and listed as a device.
    EXPECT_EQ(names().size(), 2u) << "exactly 1 MiB is still a device";

    // A file that cannot be opened: root opens any file, so the child drops to the user nobody.
    ASSERT_EQ(::chmod(pathOf("b.fake").c_str(), 0), 0);
    // The folder is opened up so that the user nobody can reach b.fake, and the failure then comes
    // from the file's own mode.
    ASSERT_EQ(::chmod(_root.root().c_str(), 0755), 0);
    const pid_t child = configtest::startProcess([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) throw std::runtime_error("setuid");
        const Details failed = failureOf([] {
            SyncFakeDeviceIterator devices;
            devices.next();
        });
        // The child reports only through its exit status, because it ends with _exit and its test
        // assertions would not be seen.
        if (failed.code != -52006 || failed.api != "open" || failed.osCode != EACCES ||
            failed.records != Strings{file, "# Failed to open file"})
            throw std::runtime_error("not the failure to open the file");
    });
    EXPECT_EQ(configtest::exitStatusOf(child), 0);
}

TEST_F(FakeDevices, TheDeviceListHoldsThemAfterTheModulesAndFailsOnAFileThatLacksAProperty) {
    create(R"({"chassis":[{"number":1,"slots":{"2":{}}}]})");
    machine("fake " + _root.root() + " board1");
    // The data directory holds board1, made by the machine command, besides the one module.
    const zrjsonconfig::JsonTree file = tiktalsae::loadDeviceList().configuredJson();
    const cJSON* devices = cJSON_GetObjectItem(file.get(), "devices");
    ASSERT_EQ(cJSON_GetArraySize(devices), 2);
    // The second member is the simulated device: the modules found come first.
    EXPECT_STREQ(devices->child->next->string, "FAKE:TIKTAL:board1") << "modules first";

    // The list fails, names the file on standard error, and leaves the configuration file as it
    // was.
    const std::string before = configtest::readText(_root.configPath());
    // "{}" has none of the properties the list reads, so reading the first one fails with -52006.
    fake("broken.fake", "{}");
    testing::internal::CaptureStderr();
    EXPECT_EQ(failureOf([] { tiktalsae::loadDeviceList(); }).code, -52006);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(pathOf("broken.fake")), std::string::npos);
    // The failed load leaves the configuration file exactly as the previous load wrote it.
    EXPECT_EQ(configtest::readText(_root.configPath()), before);
}

}  // namespace
