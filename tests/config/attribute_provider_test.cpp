// The attribute providers one by one, for a discovered device and for a device that only the file
// knows: what each writes into the configured and the provided attributes, what it keeps, and
// what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "config/attribute_provider.h"
#include "config/pxi_attribute_provider.h"
#include "config/sync_attribute_provider.h"
#include "config_test_support.h"
#include "json/zrjsonlh.h"

namespace {

using zrjsonconfig::ConfigurationData;
using zrjsonconfig::JsonTree;

// Runs `provider` on the attributes `configured` (JSON text) and an empty provided object;
// returns both printed as "configured | provided".
std::string provide(zrjsonconfig::AttributeProviderInterface& provider, zrjsonconfig::DeviceIteratorInterface* device,
                    const char* configured, ConfigurationData data = {}) {
    JsonTree attributes(zrjsonlh::parse(configured));
    JsonTree provided = zrjsonconfig::newObject();
    provider.provide(device, data, attributes.get(), provided.get());
    return zrjsonlh::printUnformatted(attributes.get()) + " | " + zrjsonlh::printUnformatted(provided.get());
}

TEST(AttributeProviders, WhatEachWritesForADiscoveredDeviceAndForOneOfTheFileAlone) {
    zrjsonconfig::SimpleAliasFactory factory("Sync");
    zrjsonconfig::AliasAttributeProvider aliases(factory);
    zrjsonconfig::SerialNumberAttributeProvider serials;
    zrjsonconfig::IsSimulatedAndIsPresentAttributeProvider presence;
    zrjsonconfig::InterfacePathAttributeProvider paths;
    tiktalsae::HardwareRevisionAttributeProvider revisions;
    tiktalsae::PCILinkSpeedAttributeProvider speeds;
    configtest::FakeDevice found;
    ConfigurationData sync1;
    sync1.add("other", JsonTree(zrjsonlh::parse(R"({"alias":"SYNC1"})")), zrjsonconfig::newObject());
    const struct {
        zrjsonconfig::AttributeProviderInterface& provider;
        zrjsonconfig::DeviceIteratorInterface* device;
        const char* configured;
        const char* expected;
    } cases[] = {
        {aliases, &found, "{}", R"({"alias":"Sync2"} | {})"},  // Sync1 is taken, ignoring case
        {aliases, &found, R"({"Alias":"Mine"})", R"({"Alias":"Mine"} | {})"},  // the member in any case
        {aliases, &found, R"({"alias":null,"n":1})", R"({"alias":"Sync2","n":1} | {})"},  // not text: no alias
        {aliases, nullptr, "{}", "{} | {}"},
        {serials, &found, R"({"serial_number":"old"})", R"({"serial_number":"1a2b3c4d"} | {})"},
        {serials, nullptr, R"({"serial_number":"old"})", R"({"serial_number":"old"} | {})"},
        {serials, nullptr, "{}", R"({"serial_number":""} | {})"},
        {presence, &found, "{}", R"({"simulated":false} | {"is_present":true})"},
        {presence, nullptr, "{}", R"({"simulated":false} | {"is_present":false})"},
        {presence, nullptr, R"({"simulated":true})", R"({"simulated":true} | {"is_present":true})"},
        {presence, nullptr, R"({"simulated":1})", R"({"simulated":1} | {"is_present":false})"},  // only true
        {paths, &found, "{}", R"({} | {"interface_path":"/dev/tiktal0"})"},
        {paths, nullptr, "{}", R"({} | {"interface_path":""})"},
        {revisions, &found, "{}", R"({} | {"hardware_revision":"C"})"},
        {revisions, nullptr, "{}", R"({} | {"hardware_revision":""})"},
        // 2 (5 GT/s) is speed 1; the low 8 bits of 0x103 are 3 (8 GT/s), speed 2.
        {speeds, &found, "{}", R"({} | {"pci_link_speed":1,"pci_link_speed_max":2})"},
        {speeds, nullptr, "{}", R"({} | {"pci_link_speed":-1,"pci_link_speed_max":-1})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(provide(c.provider, c.device, c.configured, sync1), c.expected) << c.configured;

    for (const auto& [revision, letter] : std::vector<std::pair<std::uint32_t, const char*>>{
             {1, "A"}, {26, "Z"}, {0, ""}, {27, ""}, {0x101, ""}}) {
        found.numbers["pciRevision"] = revision;
        EXPECT_EQ(provide(revisions, &found, "{}"), std::string(R"({} | {"hardware_revision":")") + letter + "\"}");
    }
    found.numbers["pcieTransferRate"] = 4;
    found.numbers["pcieMaxTransferRate"] = 0x101;
    EXPECT_EQ(provide(speeds, &found, "{}"), R"({} | {"pci_link_speed":-1,"pci_link_speed_max":0})");
}

TEST(AttributeProviders, PciIdentityAndLocationWithoutTheChassisLibrary) {
    zrjsonconfig::PXIAttributeProvider pxi(nullptr);
    configtest::FakeDevice device;
    const std::string found = R"( | {"pci_bus":3,"pci_device":4,"pci_function":1,"pci_link_width":4,"pci_max_link_width":8})";
    const std::string absent = R"( | {"pci_bus":0,"pci_device":0,"pci_function":0,"pci_link_width":-1,"pci_max_link_width":-1})";
    const std::string hardwareIds = R"({"device_id":29701,"subsystem_id":31243,"pxi_chassis_number":-1,"pxi_slot_number":-1})";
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
        {false, R"({"device_id":1})",
         R"({"device_id":0,"subsystem_id":0,"pxi_chassis_number":-1,"pxi_slot_number":-1})" + absent},
        {false, R"({"pxi_chassis_number":2147483647,"pxi_slot_number":-2147483648})",
         R"({"pxi_chassis_number":2147483647,"pxi_slot_number":-2147483648,"device_id":0,"subsystem_id":0})" + absent},
    };
    for (const auto& c : cases) EXPECT_EQ(provide(pxi, c.discovered ? &device : nullptr, c.configured), c.expected);

    // A location in the file that is no number within 32 bits fails, as a missing property does.
    for (const char* wrong : {R"({"pxi_slot_number":"4"})", R"({"pxi_slot_number":2147483648})",
                              R"({"pxi_chassis_number":-2147483649})"})
        EXPECT_EQ(configtest::failureOf([&] { provide(pxi, nullptr, wrong); }).code, -52004) << wrong;
    // A width beyond 31 bits is unknown.
    device.numbers["pcieLinkWidth"] = 0x7FFFFFFFu;
    device.numbers["pcieMaxLinkWidth"] = 0x80000000u;
    EXPECT_NE(provide(pxi, &device, "{}").find(R"("pci_link_width":2147483647,"pci_max_link_width":-1})"), std::string::npos);
    device.numbers.erase("pciBusNumber");
    EXPECT_EQ(configtest::failureOf([&] { provide(pxi, &device, "{}"); }).code, -52006);
}

}  // namespace
