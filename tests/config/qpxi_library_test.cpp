// The PXI chassis query library loaded from its stand-in (LD_LIBRARY_PATH names its folder), or
// missing or incomplete; the item classes over an inventory file in a temporary machine, the
// handles they leave open (none); and the aliases of discovered devices.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "config/alias_factory.h"
#include "config/qpxi_items.h"
#include "config/qpxi_library.h"
#include "config_test_support.h"

namespace {

using configtest::FakeDevice;
using zrjsonconfig::AliasesInUse;

constexpr std::int32_t kUnknownHandle = -88501, kNoSuchItem = -88503;

// Chassis 1 has slots 1, 2 and 0; slot 0, chassis 0 and chassis 4294967295 (-1 as a signed number)
// hold devices that no PXI alias can name; slot 3 of chassis 2 holds address 0:0.0.
constexpr const char* kChassis = R"({"chassis": [
  {"number": 1,
   "slots": [{"number": 1, "devices": [{"bus": 2, "device": 0, "function": 0}]},
             {"number": 2, "devices": [{"bus": 3, "device": 0, "function": 0}]},
             {"number": 0, "devices": [{"bus": 4, "device": 0, "function": 0}]}]},
  {"number": 0, "slots": [{"number": 5, "devices": [{"bus": 5, "device": 0, "function": 0}]}]},
  {"number": 4294967295, "slots": [{"number": 1, "devices": [{"bus": 6, "device": 0, "function": 0}]}]},
  {"number": 2, "slots": [{"number": 3, "devices": [{"bus": 0, "device": 0, "function": 0}]}]}
]})";

class QpxiLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        sysroot.writeInventory(kChassis);
        ASSERT_EQ(status.code(), 0) << status.what();
        standIn<void (*)()>("zrqpxi_sim_reset")();
    }
    void TearDown() override {
        EXPECT_EQ(openItems(), 0u) << "handles left open";
        EXPECT_EQ(standIn("zrqpxi_sim_openContainers")(), 0u) << "containers left";
    }

    // A test entry of the stand-in, in the copy of libzrqpxi.so that the library loaded.
    template <class Fn = std::uint32_t (*)()>
    static Fn standIn(const char* name) {
        void* loaded = dlopen("libzrqpxi.so", RTLD_NOW | RTLD_NOLOAD);
        void* found = loaded ? dlsym(loaded, name) : nullptr;
        if (loaded) dlclose(loaded);
        if (!found) throw std::runtime_error(std::string("no ") + name);
        return reinterpret_cast<Fn>(found);
    }
    static std::uint32_t openItems() { return standIn("zrqpxi_sim_openItems")(); }

    configtest::Sysroot sysroot;
    zrerr::Exception status;
    zrqpxi::DynamicQPXILibrary library{status};
};

TEST_F(QpxiLibrary, FailuresRaiseTheLibrarysCodeAndDetailsAndLeakNoHandle) {
    const zrqpxi::Session session(library);
    const configtest::Details noChassis = configtest::failureOf([&] { session.openChassisByNumber(99); });
    EXPECT_EQ(noChassis.code, kNoSuchItem);
    EXPECT_NE(noChassis.text.find(R"("func":"zrqpxi_openChassisByNumber")"), std::string::npos) << noChassis.text;
    EXPECT_NE(noChassis.text.find(R"("chassisNumber":99)"), std::string::npos) << noChassis.text;

    EXPECT_EQ(configtest::failureOf([&] { session.openDeviceByAddr({0, 3, 0, 1}); }).code, kNoSuchItem);
    const zrqpxi::Device device = session.openDeviceByAddr({0, 2, 0, 0});
    // A handle the library no longer knows: its own reset closed it.
    standIn<void (*)()>("zrqpxi_sim_reset")();
    EXPECT_EQ(configtest::failureOf([&] { device.getU32Attribute(zrqpxi::kSlotNumber); }).code, kUnknownHandle);
}

// Loading never raises: a failure is recorded in the caller's status and the library's own. Each
// missing or incomplete library runs in a process of its own (CTest sets its LD_LIBRARY_PATH).
TEST(LoadingQpxiLibrary, AMissingLibraryIsRecordedWithTheLoadersTextAndLeavesEveryFunctionNull) {
    zrerr::Exception status;
    zrqpxi::DynamicQPXILibrary library(status);
    EXPECT_EQ(status.code(), -52005);
    const std::string details = status.what();
    EXPECT_NE(details.find(R"("error_constant":"zrapalerr_invalidParameter")"), std::string::npos) << details;
    EXPECT_NE(details.find(R"("zrdynlib_debug":{"debug":"failed to zrdynlib_load library","path":"libzrqpxi.so")"),
              std::string::npos)
        << details;
    EXPECT_NE(
        details.find(R"("internal_error":{"api":"dlerror","string":"libzrqpxi.so: cannot open shared object file)"),
        std::string::npos)
        << details;
    EXPECT_STREQ(library.status().what(), status.what());
    for (std::size_t i = 0; i < zrqpxi::kFunctionCount; ++i) EXPECT_EQ(library.function(i), nullptr) << i;
    // A session fails as loading did; the calls that take no record do nothing.
    EXPECT_EQ(configtest::failureOf([&] { zrqpxi::Session opened(library); }).code, -52005);
    library.close(5);
    library.destroyItemContainer(5);
}

TEST(LoadingQpxiLibrary, AMissingSymbolStopsTheLookupThere) {
    zrerr::Exception status;
    const zrqpxi::DynamicQPXILibrary library(status);
    EXPECT_EQ(status.code(), -52005);
    const std::string details = status.what();
    EXPECT_NE(details.find(R"("debug":"failed to get symbol","zrdynlib_symbol":"zrqpxi_ItemIterator_nextItem")"),
              std::string::npos)
        << details;
    EXPECT_STREQ(library.status().what(), status.what());
    // Slots 1 to 10 are loaded; slot 11 is missing, and slots 12 to 17, which the broken copy has,
    // are not looked up.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_NE(library.function(i), nullptr) << i;
    void* broken = dlopen("libzrqpxi.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(broken, nullptr);
    for (std::size_t i = 10; i < zrqpxi::kFunctionCount; ++i) {
        EXPECT_EQ(library.function(i), nullptr) << i;
        EXPECT_EQ(dlsym(broken, zrqpxi::kFunctionNames[i]) == nullptr, i == 10) << zrqpxi::kFunctionNames[i];
    }
    dlclose(broken);
}

// ---- aliases of newly discovered devices ----
using QpxiAliases = QpxiLibrary;

TEST_F(QpxiAliases, ChassisAndSlotNameADeviceWithAFreeSuffixElseItGetsANumberedAlias) {
    zrjsonconfig::PXIAliasFactory factory(&library);
    const struct {
        std::uint32_t bus;
        AliasesInUse taken;
        const char* alias;
    } cases[] = {
        {3, {}, "PXI1Slot2"},
        {3, {"PXI1Slot2"}, "PXI1Slot2_1"},
        {3, {"PXI1SLOT2", "pxi1slot2_1", "Pxi1Slot2_2"}, "PXI1Slot2_3"},  // taken ignoring case
        {3, {"PXI1Slot2_1"}, "PXI1Slot2"},                                // a free candidate is taken as it is
        {0, {}, "PXI2Slot3"},                                             // address 0:0.0 is an address like any other
        {2, {}, "PXI1Slot1"},                                             // the first slot of the first chassis
        {4, {}, "Sync1"},                                                 // slot 0
        {5, {"Sync1"}, "Sync2"},                                          // chassis 0
        {6, {}, "Sync1"},                                                 // chassis 4294967295, -1 as a signed number
        {7, {"sync1"}, "Sync2"},                                          // in no slot
    };
    for (const auto& c : cases) {
        FakeDevice device(c.bus, 0, 0);
        EXPECT_EQ(factory.createAlias(device, c.taken), c.alias) << c.bus;
    }
    FakeDevice negative(6, 0, 0), nowhere(7, 0, 0);
    EXPECT_EQ(zrjsonconfig::locatePxiDevice(library, negative).chassis, -1);
    EXPECT_EQ(zrjsonconfig::locatePxiDevice(library, nowhere).slot, -1);

    // A library that fails gives a numbered alias; a failing device raises.
    sysroot.writeInventory("not json");
    FakeDevice device(3, 0, 0);
    EXPECT_EQ(factory.createAlias(device, {"Sync1", "Sync2"}), "Sync3");
    device.failing = true;
    EXPECT_EQ(configtest::failureOf([&] { factory.createAlias(device, {}); }).code, -52006);
    // Without the library the device is not even asked.
    zrjsonconfig::PXIAliasFactory withoutLibrary(nullptr);
    EXPECT_EQ(withoutLibrary.createAlias(device, {"Sync1", "Sync3"}), "Sync2");
}

TEST(SimpleAliases, TheFirstFreeNumberAfterThePrefixIgnoringCaseAlsoAfterAddsAndRemoves) {
    zrjsonconfig::SimpleAliasFactory sync("Sync");
    EXPECT_EQ(sync.createSimpleAlias({"SYNC1", "sync2", "Sync10"}), "Sync3");
    EXPECT_EQ(sync.createSimpleAlias({"Sync01"}), "Sync1") << "compared as texts, not numbers";
    zrjsonconfig::SimpleAliasFactory accented("Horloge\u00e9");
    EXPECT_EQ(accented.createSimpleAlias({"HORLOGE\u00c91"}), "Horloge\u00e92") << "É folds to é";

    // The set remembers where its numbering got to; whatever was added and removed since, the alias
    // is still the first free one.
    AliasesInUse devices{"Sync1", "SYNC2", "sync3"};
    EXPECT_EQ(sync.createSimpleAlias(devices), "Sync4");
    devices.remove("sync2");
    EXPECT_EQ(sync.createSimpleAlias(devices), "Sync2");
    devices.add("Sync2");
    devices.add("Sync2");
    devices.remove("SYNC2");
    EXPECT_EQ(sync.createSimpleAlias(devices), "Sync4") << "Sync2 is still used once";
    devices.remove("Sync1");
    EXPECT_EQ(sync.createSimpleAlias(devices), "Sync1");
}

TEST(AliasText, CountsTrailingDigitsUpAndFindsAFreeAliasFromTheCandidate) {
    const std::pair<const char*, const char*> counted[] = {
        {"Dev_09", "Dev_10"}, {"Dev_999", "Dev_1000"},
        {"Dev_", "Dev_1"},    {"", "1"},
        {"a9b9", "a9b10"},    {"99999999999999999999", "100000000000000000000"}};
    for (const auto& [text, next] : counted) EXPECT_EQ(zrjsonconfig::countUp(text), next) << text;

    const struct {
        const char* candidate;
        AliasesInUse taken;
        const char* alias;
    } free[] = {{"Dev", {}, "Dev"},          {"Dev", {"Dev"}, "Dev_1"},    {"Dev_3", {"Dev_3", "dev_4"}, "Dev_5"},
                {"Dev_", {"Dev_"}, "Dev_1"}, {"Dev3", {"Dev3"}, "Dev3_1"}, {"Dev_9", {"Dev_9", "DEV_10"}, "Dev_11"}};
    for (const auto& c : free) EXPECT_EQ(zrjsonconfig::firstFreeFrom(c.candidate, c.taken), c.alias) << c.candidate;
}

}  // namespace
