// Enumeration of timing modules over a simulated sysfs tree: properties, tokens and slot paths
// through PCI bridges under the first and the second root, missing and malformed files, and the
// composite iterator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/device_iterator.h"
#include "errors/zrerr.h"

namespace {

namespace fs = std::filesystem;
using zrjsonconfig::APALDeviceIterator;

// A machine under a fresh folder that TIKTAL_SYSROOT points at while the test runs.
class Machine : public ::testing::Test {
protected:
    // The folder name joins the process id and the test name, so concurrent runs and separate
    // tests do not share a tree, and remove_all clears whatever an earlier run with the same pair
    // left behind; the variable is set before any test body constructs an iterator.
    void SetUp() override {
        root = fs::temp_directory_path() / ("tiktal_enum." + std::to_string(::getpid()) + "." +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "sys/devices");
        ::setenv("TIKTAL_SYSROOT", root.c_str(), 1);
    }
    // Unsets the variable and deletes the whole tree, so the next test starts again from empty
    // folders.
    void TearDown() override {
        ::unsetenv("TIKTAL_SYSROOT");
        fs::remove_all(root);
    }
    // The ofstream truncates, and the temporary closes at the end of the statement, so the text is
    // on disk before anything reads it.
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
    // A timing module at the PCI folder `path` (below sys/devices), enumerated as `entry`.
    void addModule(const std::string& entry, const std::string& path, const std::string& device = "0x7405") {
        // Creates the PCI folder with every bridge folder above it, since the slot path is taken
        // from the folder names along `path`.
        const fs::path folder = root / "sys/devices" / path;
        fs::create_directories(folder);
        // Every value ends with a newline as sysfs files do; only `device` varies, which is how
        // the second module's token differs.
        for (const auto& [file, text] : {std::pair<const char*, std::string>{"vendor", "0x1093"}, {"device", device},
                                         {"subsystem_vendor", "0x1093"}, {"subsystem_device", "0x7a0b"}, {"revision", "0x02"},
                                         {"current_link_width", "4"}, {"max_link_width", "8"},
                                         {"current_link_speed", "5.0 GT/s PCIe"}, {"max_link_speed", "16.0 GT/s PCIe"}})
            write(folder / file, text + "\n");
        // The class entry holds the serial number and a relative `device` link to the PCI folder;
        // for tiktal0 at pci0000:00/... the link reads ../../../devices/pci0000:00/..., so it
        // resolves inside the temporary root.
        const fs::path classEntry = root / "sys/class/tiktal" / entry;
        fs::create_directories(classEntry);
        write(classEntry / "serial_number", "1a2b3c4d\n");
        fs::create_directory_symlink(fs::relative(folder, classEntry), classEntry / "device");
    }
    // Interface paths are expected under the same root's dev folder, named after the class entry.
    std::string devicePath(const char* entry) const { return root.string() + "/dev/" + entry; }
    fs::path root;
};

// Returns the code of a zrerr::Exception thrown by `read`, or 0 when it returns normally; any
// other exception propagates to the test.
template <class Read>
std::int32_t status(Read&& read) {
    try {
        read();
    } catch (const zrerr::Exception& e) {
        return e.code();
    }
    return 0;
}

TEST_F(Machine, PropertiesTokensAndSlotPathsThroughBridges) {
    // With no sys/class/tiktal folder, constructing an iterator and asking for a token fails with
    // -52006.
    EXPECT_EQ(status([] { APALDeviceIterator().getToken(); }), -52006);  // no driver class, no devices
    fs::create_directories(root / "sys/devices/pci0000:40");
    addModule("tiktal0", "pci0000:00/0000:00:1c.0/0000:03:00.0/0000:04:0a.1");
    addModule("tiktal1", "pci0000:40/0000:40:02.0/0000:41:00.0", "0x7406");
    APALDeviceIterator devices;
    ASSERT_FALSE(devices.isEnd());
    // Bus, device and function come from the last folder name 0000:04:0a.1 (4, 0x0A, 1); the
    // subsystem ID is subsystem_device alone; the speeds 5.0 and 16.0 GT/s become the rates 2 and
    // 4.
    const std::pair<const char*, std::uint32_t> properties[] = {
        {"pciVendorID", 0x1093}, {"pciDeviceID", 0x7405}, {"pciSubsystemID", 0x7A0B}, {"pciBusNumber", 4},
        {"pciDeviceNumber", 0x0A}, {"pciFunctionNumber", 1}, {"pcieLinkWidth", 4}, {"pcieMaxLinkWidth", 8},
        {"pcieTransferRate", 2}, {"pcieMaxTransferRate", 4}};
    for (const auto& [name, value] : properties) EXPECT_EQ(devices.getBusPropertyU32(name), value) << name;
    EXPECT_EQ(devices.getDevicePropertyString("serialNumber"), "1a2b3c4d");
    // The same serial read as a number is parsed as hex, 1a2b3c4d giving 0x1A2B3C4D.
    EXPECT_EQ(devices.getDevicePropertyU32("serialNumber"), 0x1A2B3C4Du);
    // Root 0, then 1c.0 -> E0, 00.0 -> 00, the device's 0a.1 -> 51.
    EXPECT_EQ(devices.getBusPropertyString("pciSlotPath"), "0000:00:E0:00:51");
    // The token joins vendor, device, subsystem vendor with subsystem device, and revision, then
    // appends the slot path after a slash.
    EXPECT_EQ(devices.getToken(), "PCI:VEN_1093&DEV_7405&SUBSYS_10937A0B&REV_02/0000:00:E0:00:51");
    EXPECT_EQ(devices.getInterfacePath(), devicePath("tiktal0"));
    devices.next();
    ASSERT_FALSE(devices.isEnd());
    // Each dd.f becomes dd*8+f in hex (02.0 gives 10, 1c.0 gives E0), and roots are numbered in
    // order, so pci0000:40 is 01; with one bridge fewer, the path has one field fewer.
    EXPECT_EQ(devices.getToken(), "PCI:VEN_1093&DEV_7406&SUBSYS_10937A0B&REV_02/0000:01:10:00");  // the second root
    devices.next();
    // There are two class entries, so the second next() reaches the end.
    EXPECT_TRUE(devices.isEnd());
}

TEST_F(Machine, MissingAndMalformedPropertiesFail) {
    addModule("tiktal0", "pci0000:00/0000:00:02.0");
    const fs::path folder = root / "sys/devices/pci0000:00/0000:00:02.0";
    // Leaves the revision missing, gives the vendor trailing letters, the maximum width a value
    // too large for 32 bits and the current width no digits, and sets the link speeds to 32.0 and
    // 64.0 GT/s.
    fs::remove(folder / "revision");
    write(folder / "vendor", "0x1093zz\n");
    write(folder / "max_link_width", "99999999999\n");
    write(folder / "current_link_width", "x\n");  // no digit: nothing to overflow either
    write(folder / "current_link_speed", "32.0 GT/s PCIe\n");
    write(folder / "max_link_speed", "64.0 GT/s PCIe\n");
    APALDeviceIterator devices;
    // 32.0 GT/s maps to 5.
    EXPECT_EQ(devices.getBusPropertyU32("pcieTransferRate"), 5u);
    EXPECT_EQ(devices.getBusPropertyU32("pcieMaxTransferRate"), 0u);  // a speed it does not know
    // A missing file reports -52006, while trailing letters, overflow and a value with no digits
    // all report -52005.
    EXPECT_EQ(status([&] { devices.getBusPropertyU32("pciRevision"); }), -52006);
    EXPECT_EQ(status([&] { devices.getBusPropertyU32("pciVendorID"); }), -52005);
    EXPECT_EQ(status([&] { devices.getBusPropertyU32("pcieMaxLinkWidth"); }), -52005);
    EXPECT_EQ(status([&] { devices.getBusPropertyU32("pcieLinkWidth"); }), -52005);
    // An unknown property name is reported like a missing file.
    EXPECT_EQ(status([&] { devices.getBusPropertyU32("noSuchProperty"); }), -52006);
    EXPECT_EQ(status([&] { devices.getToken(); }), -52005);  // the vendor, read first, is malformed
    write(folder / "vendor", "0x1093\n");
    EXPECT_EQ(status([&] { devices.getToken(); }), -52005) << "the files as they were when the iterator came";
    EXPECT_EQ(status([&] { APALDeviceIterator().getToken(); }), -52006);  // then the revision is missing
}

TEST_F(Machine, ModulesRemovedWhileEnumeratingAreNotPresent) {
    // Three modules, tiktal2 to tiktal4, sit at 0000:00:02.0 to 0000:00:04.0.
    for (const char* n : {"2", "3", "4"}) addModule(std::string("tiktal") + n, std::string("pci0000:00/0000:00:0") + n + ".0");
    fs::remove_all(root / "sys/devices/pci0000:00/0000:00:04.0");  // a class entry whose device is gone already
    APALDeviceIterator devices;
    EXPECT_EQ(devices.getInterfacePath(), devicePath("tiktal2"));
    // The second goes away before the iterator reaches it.
    fs::remove_all(root / "sys/class/tiktal/tiktal3");
    fs::remove_all(root / "sys/devices/pci0000:00/0000:00:03.0");
    // next() checks each entry as it reaches it, so it passes over the removed tiktal3 and the
    // dangling tiktal4 and stops at the end.
    devices.next();
    EXPECT_TRUE(devices.isEnd());
}

TEST_F(Machine, TheCompositeChainsItsIteratorsAndSkipsThoseAtTheirEnd) {
    std::vector<std::unique_ptr<zrjsonconfig::DeviceIteratorInterface>> parts;
    parts.push_back(std::make_unique<APALDeviceIterator>());  // before any module: at its end
    addModule("tiktal0", "pci0000:00/0000:00:02.0");
    addModule("tiktal1", "pci0000:00/0000:00:03.0");
    parts.push_back(std::make_unique<APALDeviceIterator>());
    // A null part is passed over like an exhausted one.
    parts.push_back(nullptr);
    parts.push_back(std::make_unique<APALDeviceIterator>());
    zrjsonconfig::CompositeDeviceIterator all(std::move(parts));
    std::vector<std::string> paths;
    // The two live iterators each list both modules, so the paths repeat in class-entry order.
    for (; !all.isEnd(); all.next()) paths.push_back(all.getInterfacePath());
    EXPECT_EQ(paths, (std::vector<std::string>{devicePath("tiktal0"), devicePath("tiktal1"), devicePath("tiktal0"),
                                               devicePath("tiktal1")}));
    all.next();  // past the end stays there
    EXPECT_TRUE(all.isEnd());
    // At the end there is no current device, and getToken throws instead of returning a token.
    EXPECT_THROW(all.getToken(), zrerr::Exception);
    // An empty list is at its end from the start.
    EXPECT_TRUE(zrjsonconfig::CompositeDeviceIterator({}).isEnd());
}

}  // namespace
