// PXI resource names: the forms, their bounds, and the names that are refused.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "factory/pxi_resource_name.h"

namespace {

using tiktal::parsePxiResourceName;
using tiktal::PxiNameForm;
using tiktal::PxiResourceName;

constexpr std::int32_t kBoard = tiktal::pxiStatusBoardNotConfigured;
constexpr std::int32_t kInvalid = tiktal::pxiStatusInvalidName;
const std::string kText239 = "1," + std::string(237, '0');  // the longest comma text

// form, bus, device, function, chassis, slot, function or index, text
using Fields = std::tuple<PxiNameForm, int, int, int, int, int, int, std::string>;

Fields fieldsOf(const PxiResourceName& n) {
    return {n.form, n.bus, n.device, n.function, n.chassis, n.slot, n.functionOrIndex, n.text};
}

std::int32_t statusOf(const std::string& name) {
    PxiResourceName parsed;
    return parsePxiResourceName(name, parsed);
}

TEST(PxiResourceName, ReadsEveryFormInAnyCaseOfItsKeywords) {
    const auto busDevice = PxiNameForm::busDevice, device = PxiNameForm::device;
    const std::pair<std::string, Fields> accepted[] = {
        {"PXI0::3-4.0::INSTR", {busDevice, 3, 4, 0, 0, 0, 0, ""}},
        {"PXI3::4::INSTR", {device, 3, 4, 0, 0, 0, 0, ""}},  // the board number is the bus
        {"pci::3-4.5", {busDevice, 3, 4, 5, 0, 0, 0, ""}},
        {"pxi0::255-31.7::instr", {busDevice, 255, 31, 7, 0, 0, 0, ""}},
        {"PXI00::003-0004.07", {busDevice, 3, 4, 7, 0, 0, 0, ""}},  // leading zeros, read as decimal
        {"pCi::MemAcc", {PxiNameForm::memoryAccess, 0, 0, 0, 0, 0, 0, ""}},
        {"pxi::32767::backplane", {PxiNameForm::backplane, 0, 0, 0, 32767, 0, 0, ""}},
        {"pxi0::chassis1::slot4", {PxiNameForm::chassisSlot, 0, 0, 0, 1, 4, 0, ""}},
        {"PXI0::CHASSIS32767::SLOT18::INSTR", {PxiNameForm::chassisSlot, 0, 0, 0, 32767, 18, 0, ""}},
        {"PXI0::Chassis2::Slot1::Func7::INSTR", {PxiNameForm::chassisSlotFunction, 0, 0, 0, 2, 1, 7, ""}},
        {"PXI0::CHASSIS1::SLOT2::index65535", {PxiNameForm::chassisSlotIndex, 0, 0, 0, 1, 2, 65535, ""}},
        {"PXI::2.0,.3.1,", {PxiNameForm::commaText, 0, 0, 0, 0, 0, 0, "2.0,.3.1,"}},
        {"PXI0::" + kText239 + "::INSTR", {PxiNameForm::commaText, 0, 0, 0, 0, 0, 0, kText239}},
    };
    for (const auto& [name, fields] : accepted) {
        PxiResourceName parsed;
        ASSERT_EQ(parsePxiResourceName(name, parsed), 0) << name;
        EXPECT_EQ(parsed.board, 0) << name;
        EXPECT_EQ(fieldsOf(parsed), fields) << name;
    }
}

TEST(PxiResourceName, BoundsEveryNumberTheCommaTextAndTheWholeNameAndRefusesEveryOtherShape) {
    // The longest name of any form without leading zeros fits; one more character does not.
    const std::string longest = "PXI65535::" + kText239 + "::INSTR";
    ASSERT_EQ(longest.size(), tiktal::kMaxPxiResourceNameLength);
    const std::pair<std::string, std::int32_t> cases[] = {
        // The board: only 0 (or none) opens; it is checked before the other bounds.
        {"PXI1::MEMACC", kBoard},
        {"PXI1::1,2", kBoard},
        {"PXI1::256-0", kBoard},
        {"PXI65535::0-0", kBoard},
        {"PXI65536::0-0", kInvalid},
        // Bus, device and function; a run past 65535 matches no form, so no board check either.
        {"PXI0::255-0", 0},
        {"PXI0::256-0", kInvalid},
        {"PXI255::0", 0},
        {"PXI256::0", kInvalid},
        {"PXI0::0-31", 0},
        {"PXI0::0-32", kInvalid},
        {"PXI1::65536-0", kInvalid},
        {"PXI0::4294967296-0", kInvalid},
        {"PXI0::" + std::string(1 << 20, '1') + "-4", kInvalid},
        // Chassis, slot and function; INDEX is any number.
        {"PXI0::0::BACKPLANE", kInvalid},
        {"PXI1::32767::BACKPLANE", kBoard},
        {"PXI1::32768::BACKPLANE", kInvalid},
        {"PXI0::CHASSIS0::SLOT1", kInvalid},
        {"PXI1::CHASSIS32768::SLOT1", kInvalid},
        {"PXI0::CHASSIS1::SLOT0", kInvalid},
        {"PXI0::CHASSIS1::SLOT19", kInvalid},
        {"PXI0::CHASSIS1::SLOT1::FUNC8", kInvalid},
        {"PXI1::CHASSIS1::SLOT1::FUNC65535", kBoard},
        {"PXI0::CHASSIS1::SLOT1::INDEX65536", kInvalid},
        // The comma text and the whole name; leading zeros count towards the length.
        {"PXI0::" + kText239 + "0", kInvalid},
        {longest, kBoard},
        {"PXI065535::" + kText239 + "::INSTR", kInvalid},
        {"PXI0::" + std::string(247, '0') + "3-4", 0},
        {"PXI0::" + std::string(248, '0') + "3-4", kInvalid}};
    for (const auto& [name, status] : cases) EXPECT_EQ(statusOf(name), status) << name.substr(0, 60);

    const std::string refused[] = {
        "", "PXI", "PXI0::", "PXI0::::INSTR", "PXI0::INSTR", "GPIB0::3-4", "PXIE0::3-4", "PXI0:3-4", "PXI0::3-",
        "PXI0::3-4.", "PXI0::3-4::", "PXI0::3-4.0.1", "PXI0::3::4::5", "PXI0::3-4::INSTR::INSTR", "PXI0::3-4INSTR",
        // Signs, white space and bytes outside the grammar.
        "PXI0::+3-4", "PXI-1::3-4", "PXI0::CHASSIS+1::SLOT1", "PXI0::CHASSIS1::SLOT-1", " PXI0::3-4", "PXI0::3-4\n",
        "PXI0::3 -4", std::string("PXI0::3-4\0", 10), "PXI0::\xEF\xBC\x93-4", "PXI0::CHASS\xC4\xB0S1::SLOT1",
        // Memory access and backplane: exactly their form; incomplete chassis-slot and comma forms.
        "PXI0::1MEMACC", "PXI0::MEMACC::INSTR", "PXI0::BACKPLANE", "PXI0::1::BACKPLANE::INSTR", "PXI0::CHASSIS1",
        "PXI0::CHASSIS1::SLOT1::", "PXI0::CHASSIS1::SLOT1::FUNC1::INDEX1", "PXI0::1.2", "PXI0::1,a", "PXI0::1, 2"};
    for (const std::string& name : refused) EXPECT_EQ(statusOf(name), kInvalid) << testing::PrintToString(name);
}

}  // namespace
