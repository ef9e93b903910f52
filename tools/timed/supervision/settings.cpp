/*
 * Parses the configuration's JSON text into Settings and refuses the first problem it finds with a
 * SettingsError whose text starts with the member's path, such as
 * "timeReferences[0].ptp4l.verbose". parseSettings bounds the size, checks UTF-8 and scans for
 * control characters, NULs and nesting before cJSON parses the text. It then walks the tree:
 * readTop reads the top members and readReferences reads each reference through timeReference.
 * checkTimeReference reuses that walk for a reference built in memory by printing it to JSON and
 * parsing it back, so later changes pass the same checks as the file.
 */
#include "settings.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <net/if.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>

#include "settings_checks.h"
#include "support/casefold.h"

namespace timed {
namespace {

// Several messages below state these limits as numbers ("larger than 1 MiB", "more than 256
// settings", "1 to 256 printable"), so a limit and its message change together.
constexpr std::size_t kMaxText = 1 << 20;
constexpr int kMaxDepth = 8;  // the deepest member of a valid file is at depth 4
constexpr std::size_t kMaxReferences = 16;
constexpr std::size_t kMaxClients = 256;
constexpr std::size_t kMaxPtp4lSettings = 256;
constexpr std::size_t kMaxValue = 256;

// Each refusal in this file reads "path: problem".
[[noreturn]] void refuse(const std::string& path, const std::string& problem) {
    throw SettingsError(path + ": " + problem);
}

// JSON forbids raw control characters in texts; cJSON does not check, and it cuts a text at
// "\u0000". Both are refused here, with the depth of nesting, before cJSON sees the text.
void scan(const std::string& text) {
    // Only brackets outside texts count, so a "{" inside a text never raises the depth; for
    // example, nine nested "[" are refused at the ninth.
    int depth = 0;
    bool inText = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inText) {
            if (static_cast<unsigned char>(c) < 0x20) refuse("configuration", "a control character in a text");
            if (c == '"') inText = false;
            if (c != '\\') continue;
            if (text.compare(i + 1, 5, "u0000") == 0) refuse("configuration", "a text holds U+0000");
            ++i;
        } else if (c == '"') {
            inText = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) refuse("configuration", "nested deeper than " + std::to_string(kMaxDepth));
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
}

// std::strchr also finds the terminator when c is NUL, so isName rules NUL out itself.
bool isNameCharacter(char c, const char* others) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr(others, c);
}

bool isName(const std::string& text, std::size_t longest, const char* others) {
    return !text.empty() && text.size() <= longest &&
           std::all_of(text.begin(), text.end(), [&](char c) { return c != '\0' && isNameCharacter(c, others); });
}

bool isAddress(const std::string& text, int family) {
    // Sixteen bytes hold an IPv6 address; inet_pton returns 1 only for a whole valid address of
    // that family.
    unsigned char binary[16];
    return inet_pton(family, text.c_str(), binary) == 1;
}

// Port 0 asks for any free port, which the daemon names when it starts.
bool isPort(const std::string& text) {
    // At most five digits and no leading zero: "0" and "65535" pass, while "080" and "65536" fail.
    // std::stoul only sees five digits, so it cannot overflow.
    if (text.empty() || text.size() > 5 || (text[0] == '0' && text.size() > 1) ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::stoul(text) <= 65535;
}

bool isListen(const std::string& text) {
    // The last colon separates the port because IPv6 hosts hold colons themselves. For example,
    // "[::1]:8480" gives host "[::1]", which is checked as "::1" in IPv6. An IPv6 host without
    // brackets fails the IPv4 test.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || !isPort(text.substr(colon + 1))) return false;
    const std::string host = text.substr(0, colon);
    // A size above 2 keeps "[]" from being taken as a bracketed host.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return isAddress(host.substr(1, host.size() - 2), AF_INET6);
    return isAddress(host, AF_INET);
}

std::string pathOf(const std::string& path, const std::string& name) {
    // Top members carry no prefix: pathOf("configuration", "listen") is "listen", and
    // pathOf("timeReferences[0]", "name") is "timeReferences[0].name".
    return path == "configuration" ? name : path + "." + name;
}

// A member's name in a path: as it is when it could be a name, else quoted.
std::string shownName(const std::string& name) { return isName(name, 64, "_") ? name : quoted(name); }

// The object's members, each name once and one of `known`.
void checkMembers(const cJSON* object, const std::string& path, std::initializer_list<const char*> known) {
    if (!cJSON_IsObject(object)) refuse(path, "not a JSON object");
    // cJSON keeps a repeated name as a second child, while member() returns only the first, so a
    // repeat is refused here rather than silently ignored.
    std::set<std::string> seen;
    for (const cJSON* item = object->child; item; item = item->next) {
        const std::string name = item->string;
        const std::string where = pathOf(path, shownName(name));
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; }))
            refuse(where, "not a member of this object");
        if (!seen.insert(name).second) refuse(where, "given twice");
    }
}

const cJSON* member(const cJSON* object, const std::string& path, const char* name, bool required) {
    // The lookup is case-sensitive, matching the exact comparison in checkMembers.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!item && required) refuse(pathOf(path, name), "missing");
    return item;
}

std::string textOf(const cJSON* item, const std::string& path) {
    if (!cJSON_IsString(item)) refuse(path, "not a JSON text");
    return item->valuestring;
}

bool booleanOf(const cJSON* item, const std::string& path) {
    if (!cJSON_IsBool(item)) refuse(path, "not true or false");
    return cJSON_IsTrue(item);
}

const cJSON* arrayOf(const cJSON* item, const std::string& path, std::size_t fewest, std::size_t most) {
    if (!cJSON_IsArray(item)) refuse(path, "not a JSON array");
    const std::size_t count = static_cast<std::size_t>(cJSON_GetArraySize(item));
    if (count < fewest || count > most)
        refuse(path, "holds " + std::to_string(count) + " entries, not " + std::to_string(fewest) + " to " +
                         std::to_string(most));
    return item;
}

// The shortest text that reads back as the same number.
std::string numberText(double value) {
    // An integer below 1e15 prints without an exponent, so -20000000 gives "-20000000". Any other
    // value tries 15, 16 and then 17 significant digits until strtod reads the same double back;
    // 0.1 stops at 15 digits as "0.1". When no width matches, the 17-digit text is kept.
    char text[32];
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// Only printable ASCII passes, so a value can never hold a newline and add a line of its own to
// the instance file.
bool isValueText(const std::string& text) {
    return !text.empty() && text.size() <= kMaxValue && text.front() != ' ' && text.back() != ' ' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E && c != '[' && c != ']'; });
}

Ptp4lSetting ptp4lSetting(const cJSON* item, const std::string& path) {
    const std::string key = item->string;
    const std::string where = pathOf(path, shownName(key));
    if (!isName(key, 64, "_")) refuse(where, "a ptp4l setting's name is 1 to 64 letters, digits and \"_\"");
    // An owned key is refused by name, so the daemon's lines in the instance file are the only
    // ones for it.
    if (isOwnedPtp4lKey(key)) refuse(where, "set by the daemon itself, not by the configuration");
    // A number is kept as its text with number set, so printSettings writes it back as a JSON
    // number; for example, 1e3 is stored as "1000".
    if (cJSON_IsNumber(item)) {
        if (!std::isfinite(item->valuedouble)) refuse(where, "out of range");
        return {key, numberText(item->valuedouble), true};
    }
    const std::string value = textOf(item, where);
    if (!isValueText(value))
        refuse(where, quoted(value) +
                          " is not 1 to 256 printable ASCII characters without \"[\", \"]\" or spaces at either end");
    return {key, value, false};
}

std::vector<Ptp4lSetting> ptp4lSettings(const cJSON* object, const std::string& path) {
    if (!cJSON_IsObject(object)) refuse(path, "not a JSON object");
    std::vector<Ptp4lSetting> settings;
    for (const cJSON* item = object->child; item; item = item->next) {
        // The count is checked before the push, so the 257th setting is refused; the limit also
        // bounds the duplicate scan below.
        if (settings.size() == kMaxPtp4lSettings) refuse(path, "more than 256 settings");
        settings.push_back(ptp4lSetting(item, path));
        for (std::size_t i = 0; i + 1 < settings.size(); ++i)
            if (settings[i].key == settings.back().key) refuse(path + "." + settings[i].key, "given twice");
    }
    return settings;
}

std::string interfaceOf(const cJSON* item, const std::string& path) {
    const std::string name = textOf(item, path);
    if (!isName(name, 15, "_.-"))
        refuse(path, quoted(name) + " is not 1 to 15 letters, digits, \"_\", \".\" and \"-\"");
    // if_nametoindex returns 0 for a name that is no interface, so whether a file passes depends
    // on the interfaces present when it is read.
    if (if_nametoindex(name.c_str()) == 0) refuse(path, quoted(name) + " is not an interface of this system");
    return name;
}

// An absent "enabled" leaves the default true, and an absent "ptp4l" leaves no settings.
TimeReferenceSettings timeReference(const cJSON* object, const std::string& path) {
    checkMembers(object, path, {"name", "type", "interface", "enabled", "ptp4l"});
    TimeReferenceSettings reference;
    reference.name = textOf(member(object, path, "name", true), path + ".name");
    if (!isName(reference.name, 32, "_-"))
        refuse(path + ".name", quoted(reference.name) + " is not 1 to 32 letters, digits, \"_\" and \"-\"");
    reference.type = textOf(member(object, path, "type", true), path + ".type");
    if (!isReferenceType(reference.type))
        refuse(path + ".type", quoted(reference.type) + " is not a type of time reference");
    reference.interface = interfaceOf(member(object, path, "interface", true), path + ".interface");
    if (const cJSON* enabled = member(object, path, "enabled", false))
        reference.enabled = booleanOf(enabled, path + ".enabled");
    if (const cJSON* ptp4l = member(object, path, "ptp4l", false))
        reference.ptp4l = ptp4lSettings(ptp4l, path + ".ptp4l");
    return reference;
}

// Absent top members keep the defaults of Settings, and their messages use the bare member name as
// the path.
void readTop(const cJSON* root, Settings& settings) {
    const std::string top = "configuration";
    checkMembers(root, top, {"listen", "device", "readOnly", "clients", "timeReferences"});
    if (const cJSON* listen = member(root, top, "listen", false)) {
        settings.listen = textOf(listen, "listen");
        if (!isListen(settings.listen))
            refuse("listen",
                   quoted(settings.listen) + " is not ADDRESS:PORT (IPv4, or IPv6 in brackets; port 0 to 65535)");
    }
    if (const cJSON* device = member(root, top, "device", false)) {
        settings.device = textOf(device, "device");
        if (!isName(settings.device, 64, "_-"))
            refuse("device", quoted(settings.device) + " is not 1 to 64 letters, digits, \"_\" and \"-\"");
    }
    if (const cJSON* readOnly = member(root, top, "readOnly", false))
        settings.readOnly = booleanOf(readOnly, "readOnly");
    if (const cJSON* clients = member(root, top, "clients", false)) {
        int index = 0;
        // An empty array is accepted and leaves clients empty; index only numbers the entries for
        // the messages.
        for (const cJSON* item = arrayOf(clients, "clients", 0, kMaxClients)->child; item; item = item->next, ++index) {
            const std::string where = "clients[" + std::to_string(index) + "]";
            const std::string address = textOf(item, where);
            if (!isAddress(address, AF_INET) && !isAddress(address, AF_INET6))
                refuse(where, quoted(address) + " is not an IPv4 or IPv6 address");
            settings.clients.push_back(address);
        }
    }
}

// At least one reference is required. Names are compared exactly, so "ptp1" and "PTP1" are two
// different names.
void readReferences(const cJSON* root, Settings& settings) {
    const cJSON* references =
        arrayOf(member(root, "configuration", "timeReferences", true), "timeReferences", 1, kMaxReferences);
    int index = 0;
    for (const cJSON* item = references->child; item; item = item->next, ++index) {
        const std::string where = "timeReferences[" + std::to_string(index) + "]";
        TimeReferenceSettings reference = timeReference(item, where);
        // find only searches the references already added, so of two references with the same
        // name, the later one is refused.
        if (settings.find(reference.name))
            refuse(where + ".name", quoted(reference.name) + " is the name of another reference");
        settings.timeReferences.push_back(std::move(reference));
    }
}

using Json = std::unique_ptr<cJSON, void (*)(cJSON*)>;

Json parsed(const std::string& text) {
    const char* end = nullptr;
    // The false argument lets parsing stop before the text ends; end then marks the stop, which
    // the check below uses to refuse anything but trailing whitespace. For example, "{} {}" is
    // refused at byte 2.
    Json root(cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, false), cJSON_Delete);
    // When cJSON leaves end null, the message names byte 0.
    const std::size_t stop = end ? static_cast<std::size_t>(end - text.data()) : 0;
    if (!root) refuse("configuration", "not JSON (at byte " + std::to_string(stop) + ")");
    if (text.find_first_not_of(" \t\r\n", stop) != std::string::npos)
        refuse("configuration", "more than one JSON value (at byte " + std::to_string(stop) + ")");
    return root;
}

}  // namespace

void checkTimeReference(const std::string& path, const TimeReferenceSettings& reference) {
    // The JSON text below ends a text at a NUL; the files written from the reference would not.
    std::vector<std::string> texts = {reference.name, reference.type, reference.interface};
    for (const Ptp4lSetting& setting : reference.ptp4l) texts.insert(texts.end(), {setting.key, setting.value});
    for (const std::string& text : texts)
        if (text.find('\0') != std::string::npos) refuse(path, quoted(text) + " holds a NUL character");
    // The path becomes the prefix of every message, so start's call with the name "PTP1" reports
    // problems such as "PTP1.interface: ...".
    Json object(referenceJson(reference), cJSON_Delete);
    char* text = cJSON_PrintUnformatted(object.get());
    // cJSON_PrintUnformatted returns null when it cannot allocate.
    if (!text) throw std::bad_alloc();
    const std::string printed = text;
    cJSON_free(text);
    timeReference(parsed(printed).get(), path);
}

Settings parseSettings(const std::string& text) {
    // The size is checked first, so the UTF-8 check and scan never run over more than 1 MiB, and
    // both run before cJSON sees the text.
    if (text.size() > kMaxText) refuse("configuration", "larger than 1 MiB");
    if (!support::isValidUtf8(text)) refuse("configuration", "not valid UTF-8");
    scan(text);
    const Json root = parsed(text);
    Settings settings;
    // readTop runs before readReferences, so problems in the top members are reported first.
    readTop(root.get(), settings);
    readReferences(root.get(), settings);
    return settings;
}

}  // namespace timed
