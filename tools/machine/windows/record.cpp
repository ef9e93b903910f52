// The record of the machine, ROOT/etc/tiktal/machine.json, and the PXI chassis query's inventory,
// ROOT/etc/tiktal/chassis.json, in the form the Linux builder writes them.
#include "machine.h"

#include <cjson/cJSON.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace machine {
namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

int busOf(int chassis) {
    return chassis & 0x7F;
}

// Pads to at least `digits` hexadecimal digits after "0x". hex(0x7405, 4) gives "0x7405" and
// hex(0xFF, 1) gives "0xff". save uses four digits for the device; the error messages use one, so
// a maximum reads in its shortest form.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

// Domain 0, bus busOf + 1, device number equal to the slot, function 0: chassis 2 slot 5 gives
// "0000:03:05.0". A slot of 0..31, as place accepts, fits the two digits.
std::string pciAddress(int chassis, int slot) {
    char text[32];
    std::snprintf(text, sizeof text, "0000:%02x:%02x.0", busOf(chassis) + 1, slot);
    return text;
}

// A hexadecimal member ("0x7406") within 0..max.
unsigned hexMember(const cJSON* object, const char* name, unsigned fallback, unsigned max) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    // An absent member takes the fallback; a present one must parse.
    if (!item) return fallback;
    const char* text = cJSON_GetStringValue(item);
    char* end = nullptr;
    // A member that is not a string, or an empty string, becomes max + 1 and leaves end null, and
    // the check below rejects either. Base 16 strtoul takes an optional 0x prefix, so "7406" and
    // "0x7406" both give 0x7406.
    unsigned long value = text && *text ? std::strtoul(text, &end, 16) : max + 1UL;
    // Trailing text such as "0x74g6" leaves *end non-zero and fails here, as does a value above
    // max; the message names max, e.g. "up to 0xffff".
    if (!end || *end || value > max)
        fail(std::string("\"") + name + "\" takes a hexadecimal number up to " + hex(max, 1));
    return static_cast<unsigned>(value);
}

unsigned widthMember(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    // An absent width is 4, the same as Slot's default.
    if (!item) return 4;
    double value = cJSON_IsNumber(item) ? item->valuedouble : 0;
    // A non-number arrives as 0 and fails the range test. The range test runs before the cast is
    // trusted, and comparing with the cast rejects fractions: 2.5 casts to 2 and differs.
    if (value < 1 || value > 32 || value != static_cast<unsigned>(value))
        fail(std::string("\"") + name + "\" takes 1..32");
    return static_cast<unsigned>(value);
}

// "8.0 GT/s PCIe" as the transfer-rate code: 1..5 for 2.5, 5, 8, 16 and 32 GT/s.
unsigned speedMember(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    // An absent speed is code 2, matching Slot's default rate.
    if (!item) return 2;
    const char* text = cJSON_GetStringValue(item);
    static const char* const speeds[] = {"2.5 GT/s", "5.0 GT/s", "8.0 GT/s", "16.0 GT/s", "32.0 GT/s"};
    // Matches by prefix, so "8.0 GT/s PCIe" and a bare "8.0 GT/s" both give code 3. A non-string
    // member leaves text null, skips the loop and reaches the failure.
    for (unsigned code = 1; text && code <= 5; ++code)
        if (std::string(text).rfind(speeds[code - 1], 0) == 0) return code;
    // fail does not return, so the function needs no return statement after it.
    fail(std::string("\"") + name + "\" takes \"2.5 GT/s PCIe\", \"5.0\", \"8.0\", \"16.0\" or \"32.0 GT/s PCIe\"");
}

std::string serialMember(const cJSON* object, int count) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, "serial");
    if (!item) {
        char text[16];
        // Default serials follow the machine's counter, which place has already advanced. A count
        // of 3 gives "1a2b0003": eight lowercase hexadecimal digits.
        std::snprintf(text, sizeof text, "%08x", 0x1a2b0000u + static_cast<unsigned>(count));
        return text;
    }
    const char* text = cJSON_GetStringValue(item);
    std::string serial = text ? text : "";
    // A given serial keeps its own case and length. A non-string member reads as empty and fails,
    // like one with a non-hexadecimal character or more than 32 digits.
    if (serial.empty() || serial.size() > 32 || serial.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        fail("\"serial\" takes 1 to 32 hexadecimal digits");
    return serial;
}

void writeWhole(const std::string& path, cJSON* value) {
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(value), cJSON_free);
    // The text goes to path.tmp and only a fully written and closed file is renamed over path. A
    // failure before the rename leaves the earlier file at path as it was.
    std::string staged = path + ".tmp";
    FILE* file = std::fopen(staged.c_str(), "wb");
    bool written = file && std::fputs(text.get(), file) >= 0;
    // fclose is checked too, since buffered output is flushed there and can still fail.
    if (file && std::fclose(file) != 0) written = false;
    if (!written) fail("writing " + staged, "fopen", errno);
    if (!MoveFileExA(staged.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        fail("writing " + path, "MoveFileExA", GetLastError());
}

cJSON* chassisInventory(const Machine& machine) {
    cJSON* chassisList = cJSON_CreateArray();
    for (int number : machine.chassis) {
        std::vector<Slot> slots;
        // Every slot of the chassis is listed, including slots of another kind with no entry name.
        std::copy_if(machine.slots.begin(), machine.slots.end(), std::back_inserter(slots),
                     [&](const Slot& s) { return s.chassis == number; });
        std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.slot < b.slot; });
        // The slots array is added before number and model, so it comes first in the printed
        // object.
        cJSON *chassis = cJSON_CreateObject(), *slotList = cJSON_AddArrayToObject(chassis, "slots");
        cJSON_AddNumberToObject(chassis, "number", number);
        cJSON_AddStringToObject(chassis, "model", "Chassis-18");
        for (const Slot& s : slots) {
            cJSON *slot = cJSON_CreateObject(), *device = cJSON_CreateObject();
            cJSON_AddNumberToObject(slot, "number", s.slot);
            cJSON_AddItemToArray(cJSON_AddArrayToObject(slot, "devices"), device);
            cJSON_AddNumberToObject(device, "bus", busOf(number) + 1);
            cJSON_AddNumberToObject(device, "device", s.slot);
            cJSON_AddNumberToObject(device, "function", 0);
            cJSON_AddItemToArray(slotList, slot);
        }
        cJSON* bridges = cJSON_AddArrayToObject(chassis, "triggerBridges");
        // Every chassis lists two trigger bridges, numbered 1 and 2, whatever its slots.
        for (int bridge = 1; bridge <= 2; ++bridge) {
            cJSON* item = cJSON_CreateObject();
            cJSON_AddNumberToObject(item, "number", bridge);
            cJSON_AddItemToArray(bridges, item);
        }
        // Adding an item to an array or object hands ownership to the container, so deleting the
        // returned inventory frees the whole tree.
        cJSON_AddItemToArray(chassisList, chassis);
    }
    cJSON* inventory = cJSON_CreateObject();
    cJSON_AddItemToObject(inventory, "chassis", chassisList);
    return inventory;
}

std::string textMember(const cJSON* object, const char* name) {
    // A missing member, a JSON null (as save writes for an empty entry) and a non-string value all
    // read as an empty string.
    const char* text = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(object, name));
    return text ? text : "";
}

int numberMember(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    // A record without the number fails by name; valueint truncates any fraction.
    if (!cJSON_IsNumber(item)) fail(std::string("the record lacks the number \"") + name + "\"");
    return item->valueint;
}

}  // namespace

std::string recordPath(const std::string& root) {
    return root + "\\etc\\tiktal\\machine.json";
}

// Creates path and any missing parents, parents first, by recursing on the part before the last
// separator. The recursion stops at an existing folder, at a path with no separator, at a leading
// separator, or where the part before the separator ends in ':', such as a drive root. For
// C:\r\etc\tiktal with C:\r present, it creates etc and then tiktal.
void makeFolders(const std::string& path) {
    size_t cut = path.find_last_of("\\/");
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':') makeFolders(path.substr(0, cut));
    // A folder that appeared after the attributes check is accepted.
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        fail("making " + path, "CreateDirectoryA", GetLastError());
}

// Validates the position and fills a Slot from object's members over the defaults. It advances
// machine's chassis list, serial counter and entry counter, but does not add the slot to
// machine.slots; the caller does that.
Slot place(Machine& machine, int chassis, int slot, const cJSON* object) {
    std::string where = "chassis " + std::to_string(chassis) + " slot " + std::to_string(slot);
    if (chassis < 1 || chassis > 127 || slot < 0 || slot > 31) fail("chassis 1..127 and slot 0..31, not " + where);
    // A position already in the record fails before any counter moves.
    for (const Slot& s : machine.slots)
        if (s.chassis == chassis && s.slot == slot) fail(where + " is taken");
    if (std::find(machine.chassis.begin(), machine.chassis.end(), chassis) == machine.chassis.end())
        machine.chassis.push_back(chassis);
    Slot s;
    s.chassis = chassis;
    s.slot = slot;
    // Any kind other than "other", including a missing kind, makes a timing module. "other"
    // devices default to device 0x1234 and get no entry name.
    bool module = textMember(object, "kind") != "other";
    s.device = hexMember(object, "device", module ? 0x7405 : 0x1234, 0xFFFF);
    s.revision = hexMember(object, "revision", 0x02, 0xFF);
    s.linkWidth = widthMember(object, "linkWidth");
    s.maxLinkWidth = widthMember(object, "maxLinkWidth");
    s.linkRate = speedMember(object, "linkSpeed");
    s.maxLinkRate = speedMember(object, "maxLinkSpeed");
    // The serial counter advances for every slot, module or not, even when object gives its own
    // serial. With the counter at 4, the default serial is "1a2b0005".
    s.serial = serialMember(object, ++machine.serial);
    // Entry names count modules only: with nextEntry at 2, this slot becomes "tiktal2" and
    // nextEntry becomes 3. The counter is saved and never lowered, so a removed module's name is
    // not handed out again.
    if (module) s.entry = "tiktal" + std::to_string(machine.nextEntry++);
    return s;
}

// Restores the chassis, the counters, the daemons, and each slot's position, entry, device,
// serial, instance and interface. Every other Slot member keeps its default.
Machine load(const std::string& root) {
    std::string path = recordPath(root);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) fail("no machine at " + root, "fopen", errno);
    std::string text;
    char buffer[4096];
    // Reading stops once about 16 MiB have been collected.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (16u << 20);)
        text.append(buffer, got);
    std::fclose(file);
    // Text that is not valid JSON parses to null and fails the object check below.
    Json json(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!cJSON_IsObject(json.get())) fail(path + " holds no JSON object");
    Machine machine;
    // Missing counters fail the load rather than restart from zero, where entry names and serials
    // would repeat.
    machine.nextEntry = numberMember(json.get(), "next_entry");
    machine.serial = numberMember(json.get(), "serial");
    const cJSON* item;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(json.get(), "chassis"))
        machine.chassis.push_back(item->valueint);
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(json.get(), "slots")) {
        Slot s;
        s.chassis = numberMember(item, "chassis");
        s.slot = numberMember(item, "slot");
        // The null entry that save writes for slots of another kind reads back as empty.
        s.entry = textMember(item, "entry");
        // The device is stored as text such as "0x7405"; base 16 strtoul accepts the 0x prefix.
        s.device = std::strtoul(textMember(item, "device").c_str(), nullptr, 16);
        s.serial = textMember(item, "serial");
        s.instance = textMember(item, "instance");
        s.interfacePath = textMember(item, "interface");
        machine.slots.push_back(s);
    }
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(json.get(), "daemons")) {
        // Each member of the daemons object is keyed by its entry name, which cJSON keeps in
        // item->string.
        machine.daemons[item->string] = Daemon{static_cast<unsigned long>(numberMember(item, "pid")), textMember(item, "program")};
    }
    return machine;
}

// Writes machine.json and then chassis.json, each whole through writeWhole. The commands call this
// after each step, so the record lists a registration or daemon as soon as it exists.
void save(const std::string& root, const Machine& machine) {
    Json json(cJSON_CreateObject(), cJSON_Delete);
    cJSON *chassis = cJSON_AddArrayToObject(json.get(), "chassis"),
          *slots = cJSON_AddArrayToObject(json.get(), "slots");
    for (int number : machine.chassis) cJSON_AddItemToArray(chassis, cJSON_CreateNumber(number));
    for (const Slot& s : machine.slots) {
        cJSON* slot = cJSON_CreateObject();
        cJSON_AddNumberToObject(slot, "chassis", s.chassis);
        cJSON_AddNumberToObject(slot, "slot", s.slot);
        // Slots with no entry name get an explicit null entry.
        if (s.entry.empty())
            cJSON_AddNullToObject(slot, "entry");
        else
            cJSON_AddStringToObject(slot, "entry", s.entry.c_str());
        cJSON_AddStringToObject(slot, "device", hex(s.device, 4).c_str());
        cJSON_AddStringToObject(slot, "serial", s.serial.c_str());
        // The PCI address is derived for readers of the record; load does not read it back.
        cJSON_AddStringToObject(slot, "pci", pciAddress(s.chassis, s.slot).c_str());
        // instance and interface are set only by registerModule, so unregistered slots omit them.
        if (!s.instance.empty()) cJSON_AddStringToObject(slot, "instance", s.instance.c_str());
        if (!s.interfacePath.empty()) cJSON_AddStringToObject(slot, "interface", s.interfacePath.c_str());
        cJSON_AddItemToArray(slots, slot);
    }
    cJSON_AddNumberToObject(json.get(), "next_entry", machine.nextEntry);
    cJSON_AddNumberToObject(json.get(), "serial", machine.serial);
    cJSON* daemons = cJSON_AddObjectToObject(json.get(), "daemons");
    for (const auto& [entry, daemon] : machine.daemons) {
        cJSON* item = cJSON_AddObjectToObject(daemons, entry.c_str());
        cJSON_AddNumberToObject(item, "pid", daemon.pid);
        cJSON_AddStringToObject(item, "program", daemon.program.c_str());
    }
    // The record is written before the inventory, so a failed inventory write leaves the record
    // already updated.
    writeWhole(recordPath(root), json.get());
    Json inventory(chassisInventory(machine), cJSON_Delete);
    writeWhole(root + "\\etc\\tiktal\\chassis.json", inventory.get());
}

}  // namespace machine
