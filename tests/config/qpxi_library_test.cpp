// The PXI chassis query library loaded from its stand-in (LD_LIBRARY_PATH names its folder), the
// item classes over an inventory file in a temporary machine, the aliases of discovered devices
// that it locates, and the handles they leave open: none.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "config/alias_factory.h"
#include "config/qpxi_items.h"
#include "config/qpxi_library.h"
#include "config_test_support.h"

// Addresses compare and print whole (found by argument lookup: the C type is global).
bool operator==(const zrqpxi_PciAddress& a, const zrqpxi_PciAddress& b) {
    return a.reserved == b.reserved && a.bus == b.bus && a.device == b.device && a.function == b.function;
}
void PrintTo(const zrqpxi_PciAddress& a, std::ostream* out) {
    *out << "{" << a.reserved << ", " << a.bus << ", " << a.device << ", " << a.function << "}";
}

namespace {

using configtest::FakeDevice;
using zrjsonconfig::AliasesInUse;

constexpr std::int32_t kUnknownHandle = -88501, kNoSuchAttribute = -88502, kNoSuchItem = -88503,
                       kNotContained = -88504;

// Chassis 1 has five slots (two devices in slot 2, none in slot 3) and two trigger bridges, chassis 7
// one slot. Slot 0 of chassis 1, chassis 0 and chassis 4294967295 (-1 as a signed number) hold
// devices that no PXI alias can name; slot 3 of chassis 2 holds address 0:0.0.
constexpr const char* kChassis = R"({"chassis": [
  {"number": 1, "model": "Chassis-18",
   "slots": [{"number": 1, "devices": [{"bus": 2, "device": 0, "function": 0}]},
             {"number": 2, "devices": [{"bus": 3, "device": 0, "function": 0}, {"bus": 3, "device": 0, "function": 1}]},
             {"number": 3},
             {"number": 4, "devices": [{"bus": 255, "device": 31, "function": 7}]},
             {"number": 0, "devices": [{"bus": 4, "device": 0, "function": 0}]}],
   "triggerBridges": [{"number": 1}, {"number": 2}]},
  {"number": 7, "slots": [{"number": 10, "devices": [{"bus": 9, "device": 4, "function": 2}]}]},
  {"number": 0, "slots": [{"number": 5, "devices": [{"bus": 5, "device": 0, "function": 0}]}]},
  {"number": 4294967295, "slots": [{"number": 1, "devices": [{"bus": 6, "device": 0, "function": 0}]}]},
  {"number": 2, "slots": [{"number": 3, "devices": [{"bus": 0, "device": 0, "function": 0}]}]}
]})";

class QpxiLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        sysroot.writeInventory(kChassis);
        ASSERT_EQ(status.code(), 0) << status.what();
        standIn.reset();
    }
    void TearDown() override {
        EXPECT_EQ(standIn.openItems(), 0u) << "handles left open:\n" << standIn.log();
        EXPECT_EQ(standIn.openContainers(), 0u) << "containers left:\n" << standIn.log();
    }

    // The code and details of what `action` raised; code 0 when it raised nothing.
    template <class Action>
    static std::pair<std::int32_t, std::string> failureOf(Action&& action) {
        try {
            action();
        } catch (const zrerr::Exception& e) {
            return {e.code(), e.what()};
        }
        return {0, {}};
    }

    static std::vector<std::uint32_t> numbersOf(const std::vector<zrqpxi::Slot>& slots) {
        std::vector<std::uint32_t> numbers;
        for (const auto& slot : slots) numbers.push_back(slot.getU32Attribute(zrqpxi::kSlotNumber));
        return numbers;
    }

    configtest::Sysroot sysroot;
    zrerr::Exception status;
    zrqpxi::DynamicQPXILibrary library{status};
    configtest::QpxiStandIn standIn;
};

TEST_F(QpxiLibrary, WalksChassisSlotsDevicesAndTriggerBridgesAndOpensByNumberAndAddress) {
    const zrqpxi::Session session(library);
    const std::vector<zrqpxi::Chassis> chassis = session.getChassis();
    ASSERT_EQ(chassis.size(), 5u);
    EXPECT_EQ(chassis[1].getU32Attribute(zrqpxi::kChassisNumber), 7u);
    EXPECT_EQ(chassis[0].getStringAttribute(0x1001), 10u) << "the stand-in answers the model's length";

    const std::vector<zrqpxi::Slot> slots = chassis[0].getSlots();
    EXPECT_EQ(numbersOf(slots), (std::vector<std::uint32_t>{1, 2, 3, 4, 0}));
    EXPECT_TRUE(slots[2].getDevices().empty());
    const std::vector<zrqpxi::Device> devices = slots[1].getDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].getAddress(), (zrqpxi::PciAddress{0, 3, 0, 1}));
    EXPECT_EQ(slots[3].getDevices().at(0).getAddress(), (zrqpxi::PciAddress{0, 255, 31, 7}));
    EXPECT_EQ(slots[1].getChassis().getU32Attribute(zrqpxi::kChassisNumber), 1u);

    const std::vector<zrqpxi::TriggerBridge> bridges = chassis[0].getTriggerBridges();
    ASSERT_EQ(bridges.size(), 2u);
    EXPECT_EQ(bridges[1].getU32Attribute(0x4000), 2u);
    EXPECT_EQ(bridges[1].getChassis().getU32Attribute(zrqpxi::kChassisNumber), 1u);
    EXPECT_TRUE(chassis[1].getTriggerBridges().empty());
    const std::vector<zrqpxi::Item> items = chassis[1].getItems(zrqpxi::kSlotsOfChassis);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].getU32Attribute(zrqpxi::kSlotNumber), 10u);

    const zrqpxi::Device device = session.openDeviceByAddr({0, 9, 4, 2});
    EXPECT_EQ(device.getSlot().getU32Attribute(zrqpxi::kSlotNumber), 10u);
    EXPECT_EQ(device.getChassis().getU32Attribute(zrqpxi::kChassisNumber), 7u);
    EXPECT_EQ(numbersOf(session.openChassisByNumber(1).getSlots()).size(), 5u);
}

TEST_F(QpxiLibrary, ReadsAContainerByDuplicatingAndClosingEachItemThenDestroysIt) {
    const zrqpxi::Session session(library);
    const zrqpxi::Chassis chassis = session.openChassisByNumber(1);
    const std::size_t before = standIn.log().size();
    const std::vector<zrqpxi::TriggerBridge> bridges = chassis.getTriggerBridges();
    ASSERT_EQ(bridges.size(), 2u);
    // Handles are counted upward: container c, the yielded items c+1 and c+3, their duplicates
    // c+2 and c+4 (the handles the list keeps).
    const std::uint32_t c = bridges[0].handle() - 2;
    const auto n = [](std::uint32_t v) { return std::to_string(v); };
    EXPECT_EQ(standIn.log().substr(before),
              "getItemContainer(" + n(chassis.handle()) + ",4097)\n" + "ItemIterator_begin(" + n(c) +
                  ")\nItemIterator_end(" + n(c) + ")\n" + "ItemIterator_nextItem(" + n(c) + ",0)\nduplicate(" +
                  n(c + 1) + ")\nclose(" + n(c + 1) + ")\n" + "ItemIterator_nextItem(" + n(c) + ",1)\nduplicate(" +
                  n(c + 3) + ")\nclose(" + n(c + 3) + ")\n" + "destroyItemContainer(" + n(c) + ")\n");
    EXPECT_EQ(bridges[1].handle(), c + 4);
}

TEST_F(QpxiLibrary, CopyingDuplicatesTheHandleAndDestroyingClosesIt) {
    const zrqpxi::Session session(library);
    const zrqpxi::Chassis chassis = session.openChassisByNumber(7);
    {
        const zrqpxi::Chassis copy = chassis;  // NOLINT(performance-unnecessary-copy-initialization)
        EXPECT_NE(copy.handle(), chassis.handle());
        EXPECT_EQ(copy.getU32Attribute(zrqpxi::kChassisNumber), 7u);
        EXPECT_EQ(standIn.openItems(), 3u);
    }
    EXPECT_EQ(standIn.openItems(), 2u) << "the copy's handle is closed, the original's kept";
    EXPECT_EQ(chassis.getU32Attribute(zrqpxi::kChassisNumber), 7u);

    zrqpxi::Chassis assigned = session.openChassisByNumber(1);
    const std::uint32_t replaced = assigned.handle();
    assigned = chassis;
    EXPECT_EQ(standIn.openItems(), 3u) << "assignment closes the handle it replaces";
    EXPECT_NE(standIn.log().find("close(" + std::to_string(replaced) + ")"), std::string::npos);
    assigned = assigned;  // NOLINT(clang-diagnostic-self-assign-overloaded)
    EXPECT_EQ(assigned.getU32Attribute(zrqpxi::kChassisNumber), 7u);

    zrqpxi::Chassis moved = std::move(assigned);
    EXPECT_EQ(standIn.openItems(), 3u) << "moving opens no handle";
    EXPECT_EQ(assigned.handle(), 0u);
    EXPECT_EQ(moved.getU32Attribute(zrqpxi::kChassisNumber), 7u);
}

TEST_F(QpxiLibrary, FailuresRaiseTheLibrarysCodeAndDetailsAndLeakNoHandle) {
    const zrqpxi::Session session(library);
    auto [code, details] = failureOf([&] { session.openChassisByNumber(99); });
    EXPECT_EQ(code, kNoSuchItem);
    EXPECT_NE(details.find(R"("func":"zrqpxi_openChassisByNumber")"), std::string::npos) << details;
    EXPECT_NE(details.find(R"("chassisNumber":99)"), std::string::npos) << details;

    const zrqpxi::Chassis chassis = session.openChassisByNumber(1);
    const zrqpxi::Device device = session.openDeviceByAddr({0, 2, 0, 0});
    const std::pair<std::function<void()>, std::int32_t> cases[] = {
        {[&] { session.openDeviceByAddr({0, 3, 0, 2}); }, kNoSuchItem},
        {[&] { session.getU32Attribute(zrqpxi::kChassisNumber); }, kNoSuchAttribute},
        {[&] { chassis.getItems(zrqpxi::kDevicesInSlot); }, kNotContained},
        {[&] { device.getItems(zrqpxi::kChassisOfSession); }, kNotContained},
    };
    for (const auto& [call, expected] : cases) EXPECT_EQ(failureOf(call).first, expected);
    EXPECT_EQ(standIn.openItems(), 3u);

    // A handle the library no longer knows: its own reset closed it.
    standIn.reset();
    EXPECT_EQ(failureOf([&] { chassis.getSlots(); }).first, kUnknownHandle);
    EXPECT_EQ(failureOf([&] { const zrqpxi::Chassis copy = chassis; }).first, kUnknownHandle);
}

TEST_F(QpxiLibrary, AWaitEndsByTimeOutCancelOrInvalidation) {
    const zrqpxi::Session session(library);
    EXPECT_EQ(session.waitForSessionInvalidation(0), 0) << "time-out";
    EXPECT_EQ(session.cancelWaitForInvalidation(), 0) << "no wait to end";
    std::atomic<std::int32_t> result{-1};
    std::thread waiter([&] { result = session.waitForSessionInvalidation(0xFFFFFFFFu); });
    std::int32_t ended = 0;
    while ((ended = session.cancelWaitForInvalidation()) == 0) std::this_thread::yield();
    waiter.join();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(result, 2) << "cancelled";
    standIn.invalidate();
    EXPECT_EQ(session.waitForSessionInvalidation(0xFFFFFFFFu), 1);
}

TEST_F(QpxiLibrary, ConcurrentSessionsOnOneLibraryCloseEveryHandle) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const zrqpxi::Session session(library);
                for (const zrqpxi::Chassis& chassis : session.getChassis())
                    for (const zrqpxi::Slot& slot : chassis.getSlots())
                        for (const zrqpxi::Device& device : slot.getDevices()) {
                            const zrqpxi::Device copy = device;
                            wrong += copy.getSlot().getU32Attribute(zrqpxi::kSlotNumber) !=
                                     slot.getU32Attribute(zrqpxi::kSlotNumber);
                        }
                wrong += t % 2 && session.waitForSessionInvalidation(0) != 0;
                wrong += failureOf([&] { session.openChassisByNumber(3); }).first != kNoSuchItem;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(QpxiLibraryLoading, AnErrorAlreadyRecordedLoadsNothingAndAWarningDoesNotStopLoading) {
    zrerr::Exception status = zrerr::raise(-52003, "zrapalerr_deviceNotFunctioning", "here.cpp", 1);
    const std::string before = status.what();
    zrqpxi::DynamicQPXILibrary unloaded(status);
    EXPECT_EQ(status.code(), -52003);
    EXPECT_EQ(status.what(), before);
    EXPECT_EQ(unloaded.status().code(), 0);
    for (std::size_t i = 0; i < zrqpxi::kFunctionCount; ++i) EXPECT_EQ(unloaded.function(i), nullptr) << i;
    // Calls of a function that is not there fail as loading does, or do nothing when they take no record.
    const configtest::Details session = configtest::failureOf([&] { zrqpxi::Session opened(unloaded); });
    EXPECT_EQ(session.code, -52005);
    unloaded.close(5);
    unloaded.destroyItemContainer(5);
    EXPECT_EQ(unloaded.cancelWaitForInvalidation(5), 0);

    zrerr::Exception warning;
    warning.setCode(52011);
    const zrqpxi::DynamicQPXILibrary loaded(warning);
    EXPECT_EQ(warning.code(), 52011);
    EXPECT_NE(loaded.function(zrqpxi::kFunctionCount - 1), nullptr);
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
        {3, {"PXI1Slot2_1"}, "PXI1Slot2"},                               // a free candidate is taken as it is
        {3, {"PXI1Slot2", "PXI1Slot2_1", "PXI1Slot2_2", "PXI1Slot2_3", "PXI1Slot2_4", "PXI1Slot2_5", "PXI1Slot2_6",
             "PXI1Slot2_7", "PXI1Slot2_8", "PXI1Slot2_9"}, "PXI1Slot2_10"},
        {0, {}, "PXI2Slot3"},  // address 0:0.0 is an address like any other
        {2, {}, "PXI1Slot1"},  // the first slot of the first chassis
        {4, {}, "Sync1"},      // slot 0
        {5, {"Sync1"}, "Sync2"},  // chassis 0
        {6, {}, "Sync1"},         // chassis 4294967295, -1 as a signed number
        {7, {"sync1"}, "Sync2"},  // in no slot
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

TEST(SimpleAliases, TheFirstFreeNumberAfterThePrefixIgnoringCase) {
    zrjsonconfig::SimpleAliasFactory sync("Sync");
    EXPECT_EQ(sync.createSimpleAlias({}), "Sync1");
    EXPECT_EQ(sync.createSimpleAlias({"SYNC1", "sync2", "Sync10"}), "Sync3");
    EXPECT_EQ(sync.createSimpleAlias({"Sync01"}), "Sync1") << "compared as texts, not numbers";
    FakeDevice device;
    device.failing = true;  // not even asked
    EXPECT_EQ(sync.createAlias(device, {"Sync1"}), "Sync2");
    EXPECT_EQ(zrjsonconfig::SimpleAliasFactory().createSimpleAlias({"1", "2"}), "3");
    zrjsonconfig::SimpleAliasFactory accented("Horloge\xC3\xA9");  // "Horlogeé"
    EXPECT_EQ(accented.createSimpleAlias({"HORLOGE\xC3\x89" "1"}), "Horloge\xC3\xA9" "2") << "É folds to é";

    // The set remembers where its numbering got to; whatever was added and removed since, the
    // alias is still the first free one.
    AliasesInUse devices{"PXI1Slot2"};
    std::multiset<std::string> used;  // lower case
    std::mt19937 random(18);
    const auto firstFree = [&](const std::string& prefix) {
        int n = 1;
        while (used.count(prefix + std::to_string(n))) ++n;
        return n;
    };
    for (int step = 0; step < 2000; ++step) {
        const bool numbered = random() % 2;
        const std::string number = std::to_string(1 + random() % 30);
        const std::string lower = (numbered ? "sync" : "pxi1slot2_") + number;
        const std::string alias = (random() % 2 ? (numbered ? "SYNC" : "PXI1Slot2_") : (numbered ? "Sync" : "pxi1slot2_")) + number;
        if (random() % 3 == 0 && used.count(lower)) {
            devices.remove(alias);
            used.erase(used.find(lower));
        } else {
            devices.add(alias);
            used.insert(lower);
        }
        ASSERT_EQ(sync.createSimpleAlias(devices), "Sync" + std::to_string(firstFree("sync"))) << step;
        ASSERT_EQ(zrjsonconfig::firstFreeFrom("PXI1Slot2", devices), "PXI1Slot2_" + std::to_string(firstFree("pxi1slot2_")))
            << step;
    }
}

TEST(AliasText, CountsTrailingDigitsUpAndFindsAFreeAliasFromTheCandidate) {
    const std::pair<const char*, const char*> counted[] = {
        {"Dev_1", "Dev_2"}, {"Dev_09", "Dev_10"}, {"Dev_199", "Dev_200"}, {"Dev_999", "Dev_1000"}, {"Dev_", "Dev_1"},
        {"", "1"}, {"9", "10"}, {"a9b9", "a9b10"}, {"99999999999999999999", "100000000000000000000"}};
    for (const auto& [text, next] : counted) EXPECT_EQ(zrjsonconfig::countUp(text), next) << text;

    const struct {
        const char* candidate;
        AliasesInUse taken;
        const char* alias;
    } free[] = {{"Dev", {}, "Dev"},          {"Dev", {"Dev"}, "Dev_1"},       {"Dev_3", {"Dev_3", "dev_4"}, "Dev_5"},
                {"Dev_", {"Dev_"}, "Dev_1"}, {"Dev3", {"Dev3"}, "Dev3_1"},    {"7", {"7"}, "7_1"},
                {"Dev_9", {"Dev_9", "DEV_10"}, "Dev_11"}};
    for (const auto& c : free) EXPECT_EQ(zrjsonconfig::firstFreeFrom(c.candidate, c.taken), c.alias) << c.candidate;
}

}  // namespace
