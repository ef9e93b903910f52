// Device interfaces of the timing module: the sysfs layout below $TIKTAL_SYSROOT. Each entry of
// sys/class/tiktal has a "device" link to its PCI device's folder, which holds the bus properties
// as files; the entry holds the device properties.
#include "platform/platform.h"
#include "platform/common.h"
#include "platform/unix/unix.h"
#include "support/casefold.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <new>

namespace platform {
namespace {

constexpr std::int32_t kNotFound = -52006;
constexpr std::int32_t kInvalidValue = -52005;

[[noreturn]] void fail(std::int32_t status, const std::string& path, const std::string& what, OsError error = {}) {
    throw DeviceFailure{status, path, what, error};
}

[[noreturn]] void failOs(const OsError& error, const std::string& path, const std::string& what) {
    fail(statusOfOsError(error.code), path, what, error);
}

// One entry of the class folder, its PCI device folder resolved.
struct Entry {
    std::string classFolder;    // the entry itself: device properties
    std::string pciFolder;      // the resolved PCI device folder: bus properties
    std::string interfacePath;  // $TIKTAL_SYSROOT/dev/<name>
    // The PCI functions from the root down to the device ("DDDD:BB:DD.F" each) and the position of
    // the root's pciDDDD:BB folder among the sorted pci* folders of sys/devices.
    std::vector<std::string> pciPath;
    int rootIndex = 0;
};

// The PCI path of a resolved device folder ".../sys/devices/pciDDDD:BB/F1/F2/...": the functions
// after the root folder, and the root folder's name.
int pciPathOf(const std::string& resolved, const std::string& devices, std::string& root, std::vector<std::string>& path) {
    if (resolved.compare(0, devices.size() + 1, devices + "/") != 0) return ENODEV;
    std::vector<std::string> parts;
    for (std::size_t at = devices.size() + 1, end; at < resolved.size(); at = end + 1) {
        end = std::min(resolved.find('/', at), resolved.size());
        parts.push_back(resolved.substr(at, end - at));
    }
    if (parts.size() < 2 || parts[0].compare(0, 3, "pci") != 0) return ENODEV;
    root = parts[0];
    path.assign(parts.begin() + 1, parts.end());
    return 0;
}

// The entries present now, sorted by name. An entry that is not a folder (a stray file) is no
// device interface and is passed over, as is one that goes away while the folder is read.
std::vector<Entry> listEntries() {
    const std::string base = sysroot();
    const std::string classFolder = base + "/sys/class/tiktal";
    std::vector<std::string> names, roots;
    if (int error = listFolder(classFolder, names)) {
        if (error == ENOENT) return {};  // no driver: no devices
        failOs({"opendir", error}, classFolder, "Failed to list the timing modules");
    }
    char resolved[PATH_MAX];
    const std::string devices = ::realpath((base + "/sys/devices").c_str(), resolved) ? resolved : "";
    listFolder(devices, roots);
    roots.erase(std::remove_if(roots.begin(), roots.end(), [](const std::string& n) { return n.compare(0, 3, "pci") != 0; }),
                roots.end());
    std::vector<Entry> entries;
    for (const std::string& name : names) {
        Entry entry;
        entry.classFolder = classFolder + "/" + name;
        entry.interfacePath = base + "/dev/" + name;
        const std::string link = entry.classFolder + "/device";
        if (!::realpath(link.c_str(), resolved)) {
            // Removed while the folder was listed (not present), or no folder (no device).
            if (errno == ENOENT || errno == ENOTDIR) continue;
            failOs({"realpath", errno}, link, "Failed to list the timing modules");
        }
        entry.pciFolder = resolved;
        std::string root;
        if (int error = pciPathOf(entry.pciFolder, devices, root, entry.pciPath))
            failOs({"realpath", error}, link, "Failed to list the timing modules");
        entry.rootIndex = static_cast<int>(std::find(roots.begin(), roots.end(), root) - roots.begin());
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Where each bus property lives: a file of the PCI device's folder, its text hexadecimal ("0x1093"),
// decimal ("4") or a link speed ("2.5 GT/s PCIe").
enum class Form { Hex, Decimal, LinkSpeed };
struct BusFile {
    const char* property;
    const char* file;
    Form form;
};
constexpr BusFile kBusFiles[] = {
    {"pciVendorID", "vendor", Form::Hex},
    {"pciDeviceID", "device", Form::Hex},
    {"pciSubsystemVendorID", "subsystem_vendor", Form::Hex},
    {"pciSubsystemID", "subsystem_device", Form::Hex},
    {"pciRevision", "revision", Form::Hex},
    {"pcieLinkWidth", "current_link_width", Form::Decimal},
    {"pcieMaxLinkWidth", "max_link_width", Form::Decimal},
    {"pcieTransferRate", "current_link_speed", Form::LinkSpeed},
    {"pcieMaxTransferRate", "max_link_speed", Form::LinkSpeed},
};

// A whole number in `text`, checked: digits only, within 32 bits.
std::uint32_t parseNumber(const std::string& text, int base, const std::string& path) {
    const char* what = base == 16 ? "The file holds no hexadecimal number of 32 bits" : "The file holds no decimal number of 32 bits";
    std::size_t at = base == 16 && text.compare(0, 2, "0x") == 0 ? 2 : 0;
    if (at >= text.size() || text.size() - at > (base == 16 ? 8u : 10u)) fail(kInvalidValue, path, what);
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        const int digit = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) fail(kInvalidValue, path, what);
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    if (value > 0xFFFFFFFFu) fail(kInvalidValue, path, what);
    return static_cast<std::uint32_t>(value);
}

// The transfer-rate code of a link speed: 1 for 2.5 GT/s up to 5 for 32.0 GT/s, 0 when unknown.
std::uint32_t linkSpeedCode(const std::string& text) {
    const char* const kSpeeds[] = {"2.5 GT/s", "5.0 GT/s", "8.0 GT/s", "16.0 GT/s", "32.0 GT/s"};
    for (std::uint32_t code = 0; code < 5; ++code)
        if (text.compare(0, std::string(kSpeeds[code]).size(), kSpeeds[code]) == 0) return code + 1;
    return 0;
}

// Bus, device and function of a PCI folder name "DDDD:BB:DD.F".
std::uint32_t addressPart(const std::string& folder, int part, const std::string& path) {
    if (folder.size() != 12 || folder[4] != ':' || folder[7] != ':' || folder[10] != '.')
        fail(kInvalidValue, path, "The PCI folder's name is not DDDD:BB:DD.F");
    const std::string piece = part == 0 ? folder.substr(5, 2) : part == 1 ? folder.substr(8, 2) : folder.substr(11, 1);
    return parseNumber(piece, 16, path);
}

// Each device's property files are read when the iterator reaches it (a file that cannot be read
// fails when its property is asked for); a device that goes away before that (a module removed
// while the machine runs) is passed over, as it is no longer present.
class SysfsDeviceIterator final : public DeviceInterfaceIterator {
public:
    SysfsDeviceIterator() : _entries(listEntries()) { settle(); }

    bool isEnd() const override { return _index >= _entries.size(); }

    void next() override {
        if (isEnd()) return;
        ++_index;
        settle();
    }

    std::uint32_t busPropertyU32(const std::string& name) override {
        const Entry& device = current();
        static const char* const kAddress[] = {"pciBusNumber", "pciDeviceNumber", "pciFunctionNumber"};
        for (int part = 0; part < 3; ++part)
            if (name == kAddress[part]) return addressPart(device.pciPath.back(), part, device.pciFolder);
        for (std::size_t at = 0; at < std::size(kBusFiles); ++at) {
            if (name != kBusFiles[at].property) continue;
            const std::string& text = fileText(at);
            const Form form = kBusFiles[at].form;
            return form == Form::LinkSpeed ? linkSpeedCode(text) : parseNumber(text, form == Form::Hex ? 16 : 10, _files[at].path);
        }
        fail(kNotFound, device.pciFolder, "No property " + name);
    }

    std::string slotPath() override {
        const Entry& device = current();
        char element[16];
        std::snprintf(element, sizeof element, "0000:%02X", static_cast<unsigned>(device.rootIndex));
        std::string path = element;
        for (const std::string& function : device.pciPath) {
            const std::uint32_t slot = (addressPart(function, 1, device.pciFolder) & 0x1F) << 3 |
                                       (addressPart(function, 2, device.pciFolder) & 7);
            std::snprintf(element, sizeof element, ":%02X", static_cast<unsigned>(slot));
            path += element;
        }
        return path;
    }

    std::string devicePropertyString(const std::string& name) override {
        if (name != "serialNumber") fail(kNotFound, current().classFolder, "No property " + name);
        // Text from the machine goes into the configuration file, which is UTF-8.
        const std::string& text = fileText(std::size(kBusFiles));
        if (!support::isValidUtf8(text)) fail(kInvalidValue, _files.back().path, "The file is not valid UTF-8");
        return text;
    }

    std::uint32_t devicePropertyU32(const std::string& name) override {
        return parseNumber(devicePropertyString(name), 16, _files.back().path);
    }

    std::string interfacePath() override { return current().interfacePath; }
    std::string instanceId() override { return "PCI\\" + current().pciPath.back(); }

private:
    const Entry& current() const {
        if (isEnd()) fail(kNotFound, "sys/class/tiktal", "No current device");
        return _entries[_index];
    }

    void settle() {
        while (_index < _entries.size() && !readCurrent()) ++_index;
    }

    bool readCurrent() {
        const Entry& device = _entries[_index];
        _files.clear();
        for (const BusFile& bus : kBusFiles) _files.push_back({device.pciFolder + "/" + bus.file, {}, 0});
        _files.push_back({device.classFolder + "/serial_number", {}, 0});
        bool failed = false;
        for (FileRead& file : _files) {
            file.error = readAttributeFile(file.path, file.text);
            failed = failed || file.error != 0;
        }
        return !failed || exists(device.classFolder);
    }

    const std::string& fileText(std::size_t at) {
        current();
        const FileRead& file = _files[at];
        if (file.error) failOs({"open", file.error}, file.path, "Failed to read file");
        return file.text;
    }

    std::vector<Entry> _entries;
    std::size_t _index = 0;
    // The current device's property files, in the order of the property table, the serial
    // number last: each file's text, or the error number of reading it.
    struct FileRead {
        std::string path;
        std::string text;
        int error = 0;
    };
    std::vector<FileRead> _files;
};

}  // namespace

std::unique_ptr<DeviceInterfaceIterator> DeviceInterfaceIterator::create() {
    try {
        return std::make_unique<SysfsDeviceIterator>();
    } catch (const std::bad_alloc&) {
        throw DeviceFailure{statusOfOsError(ENOMEM), "sys/class/tiktal", "Failed to list the timing modules", {"malloc", ENOMEM}};
    }
}

}  // namespace platform
