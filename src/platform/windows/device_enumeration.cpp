// Device interfaces of the timing module: SetupAPI's device-interface enumeration of the driver's
// interface class, each device's properties from its hardware registry key, and the PCI slot path
// from the device tree of the configuration manager.
#include "platform/platform.h"
#include "platform/windows/windows.h"
#include "support/casefold.h"

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace platform {
namespace {

// The driver's device interface class; the iterator lists only present interfaces registered under
// it.
constexpr GUID kInterfaceClass = {0x78FB69B0, 0x4B44, 0x11E5, {0x8A, 0xD8, 0x34, 0x17, 0xEB, 0xCE, 0x69, 0x94}};
// Statuses thrown directly where no system error applies; they equal what statusOfOsError gives
// for ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER and ERROR_INSUFFICIENT_BUFFER.
constexpr std::int32_t kNotFound = -52006;
constexpr std::int32_t kInvalidValue = -52005;
constexpr std::int32_t kBufferTooSmall = -52019;
// Stack room for the interface detail in interfacePath; a longer path fails with kBufferTooSmall
// instead of growing the buffer.
constexpr DWORD kInterfaceDetailRoom = 256;
// Largest size accepted from the system before allocating for an instance identifier, a property
// text or an interface detail.
constexpr DWORD kPropertyTextRoom = 4096;
// PCI bridges between a root and a device: more than any machine has, so that a device tree that
// loops ends.
constexpr int kDeepestSlotPath = 32;

// Every failure in this file leaves by throwing DeviceFailure; the OS error stays empty when no
// system call failed.
[[noreturn]] void fail(std::int32_t status, const std::string& object, const std::string& what, OsError error = {}) {
    throw DeviceFailure{status, object, what, error};
}

// The failure of the call `api`, whose error is the thread's last one (or `code`).
[[noreturn]] void failCall(const char* api, const std::string& object, const std::string& what, DWORD code = GetLastError()) {
    // A default argument is evaluated at each call, so `code` is taken when failCall is called.
    fail(statusOfOsError(static_cast<int>(code)), object, what, {api, static_cast<int>(code)});
}

// snprintf truncates rather than overruns; the two patterns used here give at most eight
// characters for the values passed.
std::string format(const char* pattern, unsigned a, unsigned b = 0) {
    char text[16];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// A device information set that is destroyed with this object.
struct DeviceSet {
    HDEVINFO handle = INVALID_HANDLE_VALUE;
    ~DeviceSet() {
        if (handle != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(handle);
    }
};

// A registry key that is closed with this object.
struct Key {
    // SetupDiOpenDevRegKey reports failure as INVALID_HANDLE_VALUE, not null, so both are kept
    // from RegCloseKey.
    HKEY handle = nullptr;
    ~Key() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) RegCloseKey(handle);
    }
};

// Starts with 200 characters and retries with the size the call asks for, e.g. 251 for a
// 250-character identifier. It fails on any other error, on a size that does not grow (which would
// loop) or on one beyond kPropertyTextRoom.
std::string instanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    std::string id(200, '\0');
    DWORD needed = 0;
    while (!SetupDiGetDeviceInstanceIdA(set, &device, &id[0], static_cast<DWORD>(id.size()), &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= id.size() || needed > kPropertyTextRoom)
            failCall("SetupDiGetDeviceInstanceIdA", "device", "Failed to read the device's instance identifier");
        id.resize(needed);
    }
    // The buffer may be longer than the identifier: cut at the terminating NUL.
    id.resize(std::strlen(id.c_str()));
    return id;
}

// The identifier of the device node `node` in the configuration manager's tree; empty when the
// call fails.
std::string nodeId(DEVINST node) {
    // An identifier longer than the buffer makes the call fail, which gives the empty text.
    char id[200] = {};
    return CM_Get_Device_IDA(node, id, sizeof id, 0) == CR_SUCCESS ? std::string(id) : std::string();
}

// The position of the root bridge `root` among the root bridges that its parent holds before it.
unsigned acpiRootIndex(DEVINST root) {
    DEVINST parent = 0, child = 0;
    if (CM_Get_Parent(&parent, root, 0) != CR_SUCCESS || CM_Get_Child(&child, parent, 0) != CR_SUCCESS) return 0;
    unsigned index = 0;
    // Siblings before `root` are counted; the cap of 4096 ends a chain that loops, and a failed
    // sibling lookup keeps the count so far. For example [root bridge, other device, root bridge,
    // root] gives 2.
    for (int seen = 0; child != root && seen < 4096; ++seen) {
        const std::string id = nodeId(child);
        // Twelve characters compare the prefix, so instance identifiers with a suffix after these
        // names match too.
        if (_strnicmp(id.c_str(), "ACPI\\PNP0A03", 12) == 0 || _strnicmp(id.c_str(), "ACPI\\PNP0A08", 12) == 0) ++index;
        if (CM_Get_Sibling(&child, child, 0) != CR_SUCCESS) break;
    }
    return index;
}

// The slot path of `device`: its parent's first, then its own element, as long as the enumerator
// is PCI; a root bridge above them (enumerated otherwise) gives the root element.
std::string slotPathOf(HDEVINFO set, SP_DEVINFO_DATA& device, bool rootAllowed, int depth) {
    // `depth` grows by one per parent, so a looping tree fails here instead of recursing without
    // end.
    if (depth > kDeepestSlotPath) fail(kNotFound, instanceIdOf(set, device), "The device tree above the device has no root");
    char enumerator[16] = {};
    // One byte less than the buffer is offered, so the name stays NUL-terminated; a longer name
    // fails the read and takes the unreadable branch below.
    const bool read = SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_ENUMERATOR_NAME, nullptr,
                                                        reinterpret_cast<BYTE*>(enumerator), sizeof enumerator - 1, nullptr);
    const DWORD readError = read ? 0 : GetLastError();
    if (read && _stricmp(enumerator, "PCI") == 0) {
        DWORD address = 0;
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_ADDRESS, nullptr, reinterpret_cast<BYTE*>(&address),
                                               sizeof address, nullptr))
            failCall("SetupDiGetDeviceRegistryPropertyA", instanceIdOf(set, device), "Failed to read the device's PCI address");
        std::string path;
        DEVINST parent = 0;
        // A device without a parent gives only its own element. The parent is opened in a set of
        // its own, since the interface set holds only the interface's devices.
        if (CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
            const std::string id = nodeId(parent);
            DeviceSet parentSet;
            SP_DEVINFO_DATA parentData{};
            parentData.cbSize = sizeof parentData;
            parentSet.handle = SetupDiCreateDeviceInfoList(nullptr, nullptr);
            if (id.empty() || parentSet.handle == INVALID_HANDLE_VALUE ||
                !SetupDiOpenDeviceInfoA(parentSet.handle, id.c_str(), nullptr, 0, &parentData))
                fail(kNotFound, instanceIdOf(set, device), "The PCI slot path cannot be traced: the parent device cannot be opened");
            // rootAllowed is true above the device, so a parent that is not PCI becomes the root
            // element instead of a failure.
            path = slotPathOf(parentSet.handle, parentData, true, depth + 1);
        }
        // For PCI the address holds the device number in its high word and the function in its low
        // word; the element is device << 3 | function. For example 0x00050002 gives (5 << 3) | 2 =
        // 0x2A, ":2A".
        return path + format(":%02X", ((address >> 16 & 0x1F) << 3) | (address & 7));
    }
    // At depth 0 the device itself is not PCI, so no slot path exists.
    if (!rootAllowed) {
        const std::string id = instanceIdOf(set, device);
        if (!read)
            fail(kNotFound, id, "The PCI slot path cannot be traced: the device's enumerator cannot be read "
                 "(SetupDiGetDeviceRegistryPropertyA, SPDRP_ENUMERATOR_NAME: error " + std::to_string(readError) + ")",
                 {"SetupDiGetDeviceRegistryPropertyA", static_cast<int>(readError)});
        fail(kNotFound, id, std::string("The PCI slot path cannot be traced: the device's enumerator is ") + enumerator);
    }
    // The root element: "0000:" and the root bridge's position among its siblings for an ACPI
    // enumerator, 00 otherwise. The second root bridge gives "0000:01", and a whole path may read
    // "0000:01:1C:00".
    return format("%04X:%02X", 0, read && _stricmp(enumerator, "ACPI") == 0 ? acpiRootIndex(device.DevInst) : 0);
}

// The constructor lists the interfaces and stands on index 0; next moves to the following index.
// The device, its identifier, properties and slot path are read for the current interface only,
// and throw once isEnd is true.
class SetupApiDeviceIterator final : public DeviceInterfaceIterator {
public:
    SetupApiDeviceIterator() {
        _set.handle = SetupDiGetClassDevsA(&kInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (_set.handle == INVALID_HANDLE_VALUE) failCall("SetupDiGetClassDevsA", "device interfaces", "Failed to list the timing modules");
        enumerate();
    }

    bool isEnd() const override { return !_found; }

    // At the end, next does nothing, so the index never passes the last failed one.
    void next() override {
        if (isEnd()) return;
        ++_index;
        enumerate();
    }

    std::uint32_t busPropertyU32(const std::string& name) override { return readU32("BusProperties", name); }
    std::uint32_t devicePropertyU32(const std::string& name) override { return readU32("DeviceProperties", name); }

    std::string devicePropertyString(const std::string& name) override {
        const Property property{"DeviceProperties", name};
        Key category;
        openCategory(property, category);
        DWORD type = 0, size = 0;
        // The first query gives only the size, which is checked against kPropertyTextRoom before
        // the buffer is made.
        LONG error = RegQueryValueExA(category.handle, name.c_str(), nullptr, &type, nullptr, &size);
        if (error == 0 && size > kPropertyTextRoom) error = ERROR_INSUFFICIENT_BUFFER;
        std::string text(size, '\0');
        if (error == 0) error = RegQueryValueExA(category.handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &size);
        if (error != 0) failPropertyCall(property, "RegQueryValueExA", "Failed to read the property", static_cast<DWORD>(error));
        if (type != REG_SZ) failProperty(property, kInvalidValue, "The property is no text");
        text.resize(size);
        // The stored size counts the terminating NUL, which is not part of the text.
        if (!text.empty() && text.back() == '\0') text.pop_back();
        // Text from the machine goes into the configuration file, which is UTF-8.
        if (text.find('\0') != std::string::npos || !support::isValidUtf8(text))
            failProperty(property, kInvalidValue, "The property is not valid UTF-8 text");
        return text;
    }

    std::string slotPath() override {
        // slotPathOf never returns empty text, so empty marks "not computed"; enumerate clears it
        // on each move.
        if (_slotPath.empty()) _slotPath = slotPathOf(_set.handle, device(), false, 0);
        return _slotPath;
    }

    std::string interfacePath() override {
        // The detail struct is placed in a char buffer, hence the alignment; cbSize is the size of
        // the fixed struct, not of the room, as the API requires.
        alignas(8) char room[kInterfaceDetailRoom];
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(room);
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(_set.handle, &current(), detail, sizeof room, nullptr, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_INSUFFICIENT_BUFFER) fail(kBufferTooSmall, instanceId(), "The device interface path is too long");
            failCall("SetupDiGetDeviceInterfaceDetailA", instanceId(), "Failed to read the device interface path", error);
        }
        return detail->DevicePath;
    }

    std::string instanceId() override { return instanceIdOf(_set.handle, device()); }

private:
    void enumerate() {
        // Resets the cached device and slot path, so no query on the new interface sees the
        // previous one's.
        _interface = SP_DEVICE_INTERFACE_DATA{};
        _interface.cbSize = sizeof _interface;
        _found = SetupDiEnumDeviceInterfaces(_set.handle, nullptr, &kInterfaceClass, _index, &_interface);
        _device = SP_DEVINFO_DATA{};
        _slotPath.clear();
    }

    SP_DEVICE_INTERFACE_DATA& current() {
        if (isEnd()) fail(kNotFound, "device interfaces", "No current device");
        return _interface;
    }

    // The device that the current interface belongs to: what the detail query gives beside the
    // size it asks for.
    SP_DEVINFO_DATA& device() {
        // A nonzero cbSize marks the device as already found for this interface.
        if (_device.cbSize != 0) return _device;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        DWORD needed = 0;
        if (!SetupDiGetDeviceInterfaceDetailA(_set.handle, &current(), nullptr, 0, &needed, &device) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            failCall("SetupDiGetDeviceInterfaceDetailA", "device interface", "Failed to find the device of the interface");
        // Reserved stays 0 when the size query did not fill in the device.
        if (device.Reserved == 0) {  // not given beside the size: asked for with the whole detail
            // needed / 8 + 1 words give at least `needed` bytes, 8-aligned: 90 bytes give 12
            // words, 96 bytes.
            std::vector<std::uint64_t> room(needed / 8 + 1);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(room.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (needed > kPropertyTextRoom ||
                !SetupDiGetDeviceInterfaceDetailA(_set.handle, &current(), detail, needed, nullptr, &device))
                failCall("SetupDiGetDeviceInterfaceDetailA", "device interface", "Failed to find the device of the interface");
        }
        _device = device;
        return _device;
    }

    // A property of the current device: the failures of reading it name it after the device's
    // instance identifier, which is read only then.
    struct Property {
        const char* category;
        const std::string& name;
    };

    // The object reads instanceId\category\name, e.g. "<instance>\DeviceProperties\<name>".
    [[noreturn]] void failProperty(const Property& property, std::int32_t status, const char* what, OsError error = {}) {
        platform::fail(status, instanceId() + "\\" + property.category + "\\" + property.name, what, error);
    }

    [[noreturn]] void failPropertyCall(const Property& property, const char* api, const char* what, DWORD code) {
        failProperty(property, statusOfOsError(static_cast<int>(code)), what, {api, static_cast<int>(code)});
    }

    void openCategory(const Property& property, Key& key) {
        // The hardware key is closed on return; the category key stays open in `key` for the
        // caller.
        Key hardware;
        hardware.handle = SetupDiOpenDevRegKey(_set.handle, &device(), DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (hardware.handle == INVALID_HANDLE_VALUE)
            failPropertyCall(property, "SetupDiOpenDevRegKey", "Failed to open the device's hardware key", GetLastError());
        if (const LONG error = RegOpenKeyExA(hardware.handle, property.category, 0, KEY_READ, &key.handle))
            failPropertyCall(property, "RegOpenKeyExA", "Failed to open the property category", static_cast<DWORD>(error));
    }

    std::uint32_t readU32(const char* category, const std::string& name) {
        const Property property{category, name};
        Key key;
        openCategory(property, key);
        DWORD value = 0, type = 0, size = sizeof value;
        LONG error = RegQueryValueExA(key.handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        // ERROR_MORE_DATA means the stored value is longer than four bytes.
        if (error == ERROR_MORE_DATA) failProperty(property, kBufferTooSmall, "The property does not fit 32 bits");
        if (error != 0) failPropertyCall(property, "RegQueryValueExA", "Failed to read the property", static_cast<DWORD>(error));
        if (type != REG_DWORD || size != sizeof value) failProperty(property, kInvalidValue, "The property is no 32-bit number");
        return value;
    }

    // Declared first, so the device information set is destroyed after every other member.
    DeviceSet _set;
    DWORD _index = 0;
    bool _found = false;
    SP_DEVICE_INTERFACE_DATA _interface{};
    SP_DEVINFO_DATA _device{};
    std::string _slotPath;  // of the current device, once computed
};

}  // namespace

// An allocation failure becomes a DeviceFailure like the others; a DeviceFailure thrown by the
// constructor passes through unchanged.
std::unique_ptr<DeviceInterfaceIterator> DeviceInterfaceIterator::create() {
    try {
        return std::make_unique<SetupApiDeviceIterator>();
    } catch (const std::bad_alloc&) {
        throw DeviceFailure{statusOfOsError(ERROR_NOT_ENOUGH_MEMORY), "device interfaces", "Failed to list the timing modules",
                            {"HeapAlloc", ERROR_NOT_ENOUGH_MEMORY}};
    }
}

}  // namespace platform
