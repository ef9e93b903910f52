// A timing module's device and device interface, registered through SetupAPI, with the bus and
// device properties that the library reads from the device's hardware key.
#include "machine.h"

#include <windows.h>
#include <setupapi.h>

#include <cstdio>
#include <memory>

namespace machine {
namespace {

// Serves as both the device setup class and the interface class. kClassKey spells the same GUID in
// text, and the two must stay in step.
const GUID kInterfaceClass = {0x78fb69b0, 0x4b44, 0x11e5, {0x8a, 0xd8, 0x34, 0x17, 0xeb, 0xce, 0x69, 0x94}};
const char kClassKey[] = "System\\CurrentControlSet\\Control\\DeviceClasses\\{78fb69b0-4b44-11e5-8ad8-3417ebce6994}\\";

// Owns a device information set limited to kInterfaceClass. The constructor throws instead of
// keeping an invalid handle, so the destructor only ever destroys a set that was created.
struct DeviceSet {
    HDEVINFO set;
    DeviceSet() : set(SetupDiCreateDeviceInfoList(&kInterfaceClass, nullptr)) {
        if (set == INVALID_HANDLE_VALUE) fail("listing devices", "SetupDiCreateDeviceInfoList", GetLastError());
    }
    ~DeviceSet() { SetupDiDestroyDeviceInfoList(set); }
};

// Closes the key if one is held. Callers that receive INVALID_HANDLE_VALUE reset the key to null
// first, so it is not closed.
struct Key {
    HKEY key = nullptr;
    ~Key() {
        if (key) RegCloseKey(key);
    }
};

void setDword(HKEY key, const char* name, DWORD value, const std::string& what) {
    LONG error = RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (error != ERROR_SUCCESS) fail(what, "RegSetValueExA", error);
}

// Creates the subkey, or opens it if it exists, with full access into key; any error throws.
void subkey(HKEY parent, const char* name, Key& key, const std::string& what) {
    LONG error = RegCreateKeyExA(parent, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.key, nullptr);
    if (error != ERROR_SUCCESS) fail(what, "RegCreateKeyExA", error);
}

// Writes the PCI identity and link values as DWORDs under BusProperties of the device's hardware
// key, and the serial as a string under DeviceProperties. The bus number is (chassis & 0x7F) + 1,
// as in record.cpp, so chassis 3 gives bus 4, consistent with the record's pci address.
void writeProperties(HKEY hardware, const Slot& s, const std::string& what) {
    Key bus, device;
    subkey(hardware, "BusProperties", bus, what);
    const std::pair<const char*, DWORD> values[] = {{"pciVendorID", 0x1093},
                                                    {"pciDeviceID", s.device},
                                                    {"pciSubsystemVendorID", 0x1093},
                                                    {"pciSubsystemID", 0x7a0b},
                                                    {"pciRevision", s.revision},
                                                    {"pciBusNumber", static_cast<DWORD>((s.chassis & 0x7F) + 1)},
                                                    {"pciDeviceNumber", static_cast<DWORD>(s.slot)},
                                                    {"pciFunctionNumber", 0},
                                                    {"pcieLinkWidth", s.linkWidth},
                                                    {"pcieMaxLinkWidth", s.maxLinkWidth},
                                                    {"pcieTransferRate", s.linkRate},
                                                    {"pcieMaxTransferRate", s.maxLinkRate}};
    for (const auto& [name, value] : values) setDword(bus.key, name, value, what);
    subkey(hardware, "DeviceProperties", device, what);
    // The size counts the terminating null, as a REG_SZ value is stored with it.
    LONG error = RegSetValueExA(device.key, "serialNumber", 0, REG_SZ, reinterpret_cast<const BYTE*>(s.serial.c_str()),
                                static_cast<DWORD>(s.serial.size() + 1));
    if (error != ERROR_SUCCESS) fail(what, "RegSetValueExA", error);
}

std::string interfacePathOf(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, const std::string& what) {
    DWORD size = 0;
    // Called with no buffer, only to learn the size needed; its failure is expected, so only the
    // reported size is checked.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);
    // The size must at least hold the fixed structure and is capped at 4096 before allocating.
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || size > 4096)
        fail(what, "SetupDiGetDeviceInterfaceDetailA", GetLastError());
    std::unique_ptr<char[]> room(new char[size]);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(room.get());
    // cbSize takes the fixed structure's size, not the allocated size.
    detail->cbSize = sizeof *detail;
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, nullptr))
        fail(what, "SetupDiGetDeviceInterfaceDetailA", GetLastError());
    return detail->DevicePath;
}

// Makes the interface present to an enumeration of present interfaces: on Windows the kernel marks
// it so when the device's driver enables it; here nothing else does.
void link(const std::string& path, const std::string& what) {
    // A path beginning "\\?\" becomes a key name beginning "##?#" followed by the rest; any other
    // path is used as it stands.
    std::string name = path.rfind("\\\\?\\", 0) == 0 ? "##?#" + path.substr(4) : path;
    Key control;
    // Creates <name>\#\Control under the class key and sets Linked to 1 in it.
    LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kClassKey + name + "\\#\\Control").c_str(), 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &control.key, nullptr);
    if (error != ERROR_SUCCESS) fail(what, "RegCreateKeyExA", error);
    setDword(control.key, "Linked", 1, what);
}

}  // namespace

// Creates and registers the device instance, then the interface, marks the interface linked and
// writes the hardware properties. It stores the instance id and interface path in s for the
// record; a failure at any step throws.
void registerModule(Slot& s) {
    std::string what = "registering " + s.entry;
    char instance[128];
    // Built from device, revision, chassis and slot × 8. Device 0x7405, revision 0x02, chassis 1,
    // slot 3 gives "...DEV_7405...REV_02\4&1A2B01&0&18". Distinct chassis and slot pairs in the
    // accepted ranges give distinct ids.
    std::snprintf(instance, sizeof instance, "PCI\\VEN_1093&DEV_%04X&SUBSYS_7A0B1093&REV_%02X\\4&1A2B%02X&0&%02X",
                  s.device, s.revision, s.chassis, s.slot * 8);
    DeviceSet devices;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    if (!SetupDiCreateDeviceInfoA(devices.set, instance, &kInterfaceClass, nullptr, nullptr, 0, &device))
        fail(what, "SetupDiCreateDeviceInfoA", GetLastError());
    if (!SetupDiRegisterDeviceInfo(devices.set, &device, 0, nullptr, nullptr, nullptr))
        fail(what, "SetupDiRegisterDeviceInfo", GetLastError());
    s.instance = instance;
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    if (!SetupDiCreateDeviceInterfaceA(devices.set, &device, &kInterfaceClass, nullptr, 0, &data))
        fail(what, "SetupDiCreateDeviceInterfaceA", GetLastError());
    s.interfacePath = interfacePathOf(devices.set, data, what);
    link(s.interfacePath, what);
    Key hardware;
    // DIREG_DEV opens the device's hardware key, creating it if needed.
    hardware.key = SetupDiCreateDevRegKeyA(devices.set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (hardware.key == INVALID_HANDLE_VALUE) {
        // The invalid handle is cleared so Key's destructor does not try to close it.
        hardware.key = nullptr;
        fail(what, "SetupDiCreateDevRegKeyA", GetLastError());
    }
    writeProperties(hardware.key, s, what);
    // The bus address ((device << 16) | function) as Windows keeps it; Wine 8 refuses it, and the
    // library then reads the address from BusProperties alone.
    DWORD address = static_cast<DWORD>(s.slot) << 16;
    // The result is not checked, so a refused address leaves the module registered. Slot 3 gives
    // 0x30000.
    SetupDiSetDeviceRegistryPropertyA(devices.set, &device, SPDRP_ADDRESS, reinterpret_cast<const BYTE*>(&address),
                                      sizeof address);
}

void unregisterModule(const Slot& s) {
    // A slot that was never registered, such as one of another kind, has nothing to remove.
    if (s.instance.empty()) return;
    std::string what = "removing " + s.entry;
    DeviceSet devices;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    if (!SetupDiOpenDeviceInfoA(devices.set, s.instance.c_str(), nullptr, 0, &device)) {
        // A device instance that no longer exists counts as already removed.
        if (GetLastError() == ERROR_NO_SUCH_DEVINST) return;
        fail(what, "SetupDiOpenDeviceInfoA", GetLastError());
    }
    if (!SetupDiRemoveDevice(devices.set, &device)) fail(what, "SetupDiRemoveDevice", GetLastError());
}

}  // namespace machine
