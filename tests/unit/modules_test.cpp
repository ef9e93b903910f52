// Timing modules: their enumeration over a simulated sysfs tree (properties, tokens and slot paths
// through PCI bridges, missing and malformed files), and the module's own routing rules, which it
// applies before the routing service sees a request (the route filter, the status record of a
// service call), and how it reads its serial number.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/device_iterator.h"
#include "errors/zrerr.h"
#include "timing/call_status.h"
#include "timing/pxie_q300t_session.h"
#include "timing/routing.h"

namespace {

namespace fs = std::filesystem;
using zrjsonconfig::APALDeviceIterator;

// A machine under a fresh folder that TIKTAL_SYSROOT points at while the test runs.
class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("tiktal_enum." + std::to_string(::getpid()) + "." +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "sys/devices");
        ::setenv("TIKTAL_SYSROOT", root.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TIKTAL_SYSROOT");
        fs::remove_all(root);
    }
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }
    // A timing module at the PCI folder `path` (below sys/devices), enumerated as `entry`.
    void addModule(const std::string& entry, const std::string& path) {
        const fs::path folder = root / "sys/devices" / path;
        fs::create_directories(folder);
        write(folder / "device", "0x7405\n");
        for (const std::string file : {"vendor=0x1093", "subsystem_vendor=0x1093", "subsystem_device=0x7a0b",
                                       "revision=0x02", "current_link_width=4", "max_link_width=8",
                                       "current_link_speed=5.0 GT/s PCIe", "max_link_speed=16.0 GT/s PCIe"})
            write(folder / file.substr(0, file.find('=')), file.substr(file.find('=') + 1) + "\n");
        const fs::path classEntry = root / "sys/class/tiktal" / entry;
        fs::create_directories(classEntry);
        write(classEntry / "serial_number", "1a2b3c4d\n");
        fs::create_directory_symlink(fs::relative(folder, classEntry), classEntry / "device");
    }
    std::string devicePath(const char* entry) const { return root.string() + "/dev/" + entry; }
    fs::path root;
};

template <class Read>
std::int32_t status(Read&& read) {
    try {
        read();
    } catch (const zrerr::Exception& e) {
        return e.code();
    }
    return 0;
}

TEST_F(Machine, PropertiesTokensAndSlotPathsThroughBridgesAndFunctions) {
    EXPECT_EQ(status([] { APALDeviceIterator().getToken(); }), -52006);  // no driver class, no devices
    addModule("tiktal0", "pci0000:00/0000:00:1c.0/0000:03:00.0/0000:04:0a.1");
    APALDeviceIterator devices;
    ASSERT_FALSE(devices.isEnd());
    const std::pair<const char*, std::uint32_t> properties[] = {
        {"pciVendorID", 0x1093},   {"pciDeviceID", 0x7405},   {"pciSubsystemID", 0x7A0B}, {"pciBusNumber", 4},
        {"pciDeviceNumber", 0x0A}, {"pciFunctionNumber", 1},  {"pcieLinkWidth", 4},       {"pcieMaxLinkWidth", 8},
        {"pcieTransferRate", 2},   {"pcieMaxTransferRate", 4}};
    for (const auto& [name, value] : properties) EXPECT_EQ(devices.getBusPropertyU32(name), value) << name;
    EXPECT_EQ(devices.getDevicePropertyString("serialNumber"), "1a2b3c4d");
    EXPECT_EQ(devices.getDevicePropertyU32("serialNumber"), 0x1A2B3C4Du);
    // Root 0, then 1c.0 -> E0, 00.0 -> 00, the device's 0a.1 -> 51.
    EXPECT_EQ(devices.getBusPropertyString("pciSlotPath"), "0000:00:E0:00:51");
    EXPECT_EQ(devices.getToken(), "PCI:VEN_1093&DEV_7405&SUBSYS_10937A0B&REV_02/0000:00:E0:00:51");
    EXPECT_EQ(devices.getInterfacePath(), devicePath("tiktal0"));
    devices.next();
    EXPECT_TRUE(devices.isEnd());
}

TEST_F(Machine, MissingAndMalformedPropertiesFail) {
    addModule("tiktal0", "pci0000:00/0000:00:02.0");
    const fs::path folder = root / "sys/devices/pci0000:00/0000:00:02.0";
    fs::remove(folder / "revision");
    write(folder / "vendor", "0x1093zz\n");
    write(folder / "max_link_width", "99999999999\n");
    write(folder / "current_link_width", "x\n");  // no digit: nothing to overflow either
    write(folder / "current_link_speed", "32.0 GT/s PCIe\n");
    write(folder / "max_link_speed", "64.0 GT/s PCIe\n");
    APALDeviceIterator devices;
    EXPECT_EQ(devices.getBusPropertyU32("pcieTransferRate"), 5u);
    EXPECT_EQ(devices.getBusPropertyU32("pcieMaxTransferRate"), 0u);  // a speed it does not know
    EXPECT_EQ(status([&] { devices.getBusPropertyU32("pciRevision"); }), -52006);
    EXPECT_EQ(status([&] { devices.getBusPropertyU32("pciVendorID"); }), -52005);
    EXPECT_EQ(status([&] { devices.getBusPropertyU32("pcieMaxLinkWidth"); }), -52005);
    EXPECT_EQ(status([&] { devices.getBusPropertyU32("pcieLinkWidth"); }), -52005);
    EXPECT_EQ(status([&] { devices.getBusPropertyU32("noSuchProperty"); }), -52006);
    EXPECT_EQ(status([&] { devices.getToken(); }), -52005);  // the vendor, read first, is malformed
    write(folder / "vendor", "0x1093\n");
    EXPECT_EQ(status([&] { devices.getToken(); }), -52005) << "the files as they were when the iterator came";
    EXPECT_EQ(status([&] { APALDeviceIterator().getToken(); }), -52006);  // then the revision is missing
}

TEST_F(Machine, ModulesRemovedWhileEnumeratingAreNotPresent) {
    for (const char* n : {"2", "3", "4"})
        addModule(std::string("tiktal") + n, std::string("pci0000:00/0000:00:0") + n + ".0");
    fs::remove_all(root / "sys/devices/pci0000:00/0000:00:04.0");  // a class entry whose device is gone already
    APALDeviceIterator devices;
    EXPECT_EQ(devices.getInterfacePath(), devicePath("tiktal2"));
    // The second goes away before the iterator reaches it.
    fs::remove_all(root / "sys/class/tiktal/tiktal3");
    fs::remove_all(root / "sys/devices/pci0000:00/0000:00:03.0");
    devices.next();
    EXPECT_TRUE(devices.isEnd());
}

using tiktal::isRoutable;

TEST(SerialNumber, HexOfOneToEightDigitsElseZero) {
    const std::pair<const char*, std::uint32_t> serials[] = {
        {"1a2b3c4d", 0x1A2B3C4D}, {"FFFFFFFF", 0xFFFFFFFF}, {"7", 7}};
    for (const auto& [text, value] : serials) EXPECT_EQ(tiktal::parseSerialNumber(text), value) << text;
    for (const char* text : {"", "1a2b3c4d5", "12g4", "0x12"}) EXPECT_EQ(tiktal::parseSerialNumber(text), 0u) << text;
}

// "SOURCE DESTINATION" through the filter.
bool routable(const std::string& route) {
    return isRoutable(route.substr(0, route.find(' ')), route.substr(route.find(' ') + 1));
}

TEST(RouteFilter, ClockPairsFirstThenRefusedSourcesDestinationsAndLvdsToClkOut) {
    // The two clock routes pass although their sources are refused otherwise, in any case; PXIe_DStarA17 is no line
    // of the list; LVDS terminals drive ClkOut when it is written otherwise.
    for (const char* route :
         {"ClkIn PXI_Clk10_In", "clkin PXI_CLK10_IN", "PXI_Clk10 ClkOut", "pxi_clk10 clkout", "PFI0 PXIe_DStarA17",
          "PFI0 PXIe_DStarB3", "PFI_LVDS0 CLKOUT", "PFI_LVDS0 PXI_Trig0", "PFI0 ClkOut", "PXI_Trig0 PFI0", " "})
        EXPECT_TRUE(routable(route)) << route;
    // A refused destination in any case, a refused source to a refused destination, LVDS to ClkOut written so.
    for (const char* route : {"PFI0 PXIE_DSTARA3", "DDS PXIe_DStarA0", "PFI_LVDS0 ClkOut", "xPFI_LVDS2y ClkOut"})
        EXPECT_FALSE(routable(route)) << route;
    for (const char* source : {"GlobalSoftwareTrigger", "ClkIn", "PXI_Clk10", "PXIe_Clk100", "SyncClkFullSpeed",
                               "SyncClkDivided1", "SyncClkDivided2", "DDS", "dds", "PXIE_CLK100"})
        EXPECT_FALSE(isRoutable(source, "PXI_Trig0")) << source;
    for (int line = 0; line <= 16; ++line)
        EXPECT_FALSE(isRoutable("PFI0", "PXIe_DStarA" + std::to_string(line))) << line;
}

TEST(CallStatus, GrowsItsTextWithinBoundsAndRaisesOnlyErrorsWithCheckedDetails) {
    zrrocoapi::CallStatus status;
    zrrocoapi_Status* record = status.get();
    EXPECT_EQ(record->code, 0);
    EXPECT_EQ(record->json, nullptr);
    EXPECT_EQ(record->reallocate(record, 0x80000000u), 0);
    ASSERT_EQ(record->reallocate(record, 16), 1);
    std::strcpy(record->json, R"({"a":1})");
    ASSERT_EQ(record->reallocate(record, 4096), 1);  // the text is kept
    EXPECT_STREQ(record->json, R"({"a":1})");
    EXPECT_EQ(record->capacity, 4096u);

    record->code = 12;  // a warning passes
    EXPECT_NO_THROW(status.check());
    record->code = -89120;
    std::strcpy(record->json, R"({ "error_constant" : "rocoerr_invalidSource", "source" : "/Dev1/X" })");
    try {
        status.check();
        ADD_FAILURE() << "an error passed";
    } catch (const zrerr::Exception& e) {
        EXPECT_EQ(e.code(), -89120);
        EXPECT_STREQ(e.what(), R"({"error_constant":"rocoerr_invalidSource","source":"/Dev1/X"})");
    }
    // Details that are no JSON object, or not UTF-8, or not terminated within the capacity, are
    // not taken: the code still is.
    for (const char* hostile : {"not json", "[1,2]", "{\"a\":\"\xC0\xAF\"}", "{\"a\":1"}) {
        std::strcpy(record->json, hostile);
        try {
            status.check();
            ADD_FAILURE() << hostile;
        } catch (const zrerr::Exception& e) {
            EXPECT_EQ(e.code(), -89120);
            EXPECT_NE(std::string(e.what()).find("no readable details"), std::string::npos) << e.what();
        }
    }
    std::memset(record->json, 'x', record->capacity);  // no terminator at all
    EXPECT_THROW(status.check(), zrerr::Exception);
}

}  // namespace
