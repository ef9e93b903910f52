/*
 * Adapts the platform's device enumeration to DeviceIteratorInterface. APALDeviceIterator passes
 * each property query to the platform iterator and raises its DeviceFailure again as a
 * configuration failure in the "zrapalerr" domain; next and isEnd are passed straight through.
 * CompositeDeviceIterator chains several iterators and keeps _position on the first one that is
 * not at its end. deviceToken builds a device's name from five bus numbers and its slot path.
 */
#include <cinttypes>
#include <cstdio>

#include "config/device_iterator.h"
#include "config/failure.h"

namespace zrjsonconfig {
namespace {

constexpr Status kNotFound{-52006, "zrapalerr"};

// A failure that names the object (a file, a registry key, a device) and says what was wrong with it.
[[noreturn]] void fail(Status status, const std::string& object, const std::string& what, platform::OsError error = {}) {
    // The object is always recorded under the file-path usage, whether it is a file, a registry
    // key or a device.
    ZRJSONCONFIG_FAILURE(status).usage(kUsageTypeFilePath, object).comment(what).osError(error).raise();
}

// The result of `operation` on the platform's iterator, its failure raised.
template <class Operation>
auto raising(Operation operation) -> decltype(operation()) {
    // fail never returns, so the catch block needs no return value.
    try {
        return operation();
    } catch (const platform::DeviceFailure& failure) {
        // The platform's status number is kept and given the "zrapalerr" domain.
        fail({failure.status, "zrapalerr"}, failure.object, failure.what, failure.error);
    }
}

}  // namespace

APALDeviceIterator::APALDeviceIterator() : _platform(raising(platform::DeviceInterfaceIterator::create)) {}

std::uint32_t APALDeviceIterator::getBusPropertyU32(const std::string& name) {
    return raising([&] { return _platform->busPropertyU32(name); });
}

std::string APALDeviceIterator::getBusPropertyString(const std::string& name) {
    // Any other name is read as a number and turned into decimal text, so pciVendorID 0x1234 gives
    // "4660".
    if (name != "pciSlotPath") return std::to_string(getBusPropertyU32(name));
    return raising([&] { return _platform->slotPath(); });
}

std::uint32_t APALDeviceIterator::getDevicePropertyU32(const std::string& name) {
    return raising([&] { return _platform->devicePropertyU32(name); });
}

std::string APALDeviceIterator::getDevicePropertyString(const std::string& name) {
    return raising([&] { return _platform->devicePropertyString(name); });
}

std::string APALDeviceIterator::getInterfacePath() {
    return raising([&] { return _platform->interfacePath(); });
}

std::string APALDeviceIterator::getToken() { return deviceToken(*this); }

std::string APALDeviceIterator::getInstanceId() {
    return raising([&] { return _platform->instanceId(); });
}

// next and isEnd are not wrapped, since the platform iterator does not throw DeviceFailure from
// them.
void APALDeviceIterator::next() { _platform->next(); }

bool APALDeviceIterator::isEnd() { return _platform->isEnd(); }

std::string deviceToken(DeviceIteratorInterface& device) {
    // Read one after the other, so that the first unreadable property is the one reported.
    const std::uint32_t vendor = device.getBusPropertyU32("pciVendorID");
    const std::uint32_t id = device.getBusPropertyU32("pciDeviceID");
    const std::uint32_t subsystemVendor = device.getBusPropertyU32("pciSubsystemVendorID");
    const std::uint32_t subsystem = device.getBusPropertyU32("pciSubsystemID");
    const std::uint32_t revision = device.getBusPropertyU32("pciRevision");
    char identity[64];
    // For example, vendor 0x1AB4, device 0x2, subsystem vendor 0x1AB4, subsystem 0x10 and revision
    // 1 give "PCI:VEN_1AB4&DEV_0002&SUBSYS_1AB40010&REV_01/".
    std::snprintf(identity, sizeof identity, "PCI:VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X/", vendor, id,
                  subsystemVendor, subsystem, revision);
    // The slot path follows the slash, for example "0000:00:08".
    return identity + device.getBusPropertyString("pciSlotPath");
}

CompositeDeviceIterator::CompositeDeviceIterator(std::vector<std::unique_ptr<DeviceIteratorInterface>> iterators)
    : _iterators(std::move(iterators)) {
    // Skipping here means a composite whose leading iterators are null or already ended starts on
    // the first real device, and it is at its end when all of them are.
    skipEnded();
}

DeviceIteratorInterface& CompositeDeviceIterator::current() {
    if (isEnd()) fail(kNotFound, "sys/class/tiktal", "No current device");
    return *_iterators[_position];
}

void CompositeDeviceIterator::next() {
    // Calling next at the end does nothing.
    if (isEnd()) return;
    _iterators[_position]->next();
    skipEnded();
}

void CompositeDeviceIterator::skipEnded() {
    while (_position < _iterators.size() && (!_iterators[_position] || _iterators[_position]->isEnd())) ++_position;
}

}  // namespace zrjsonconfig
