// The configuration written back, read from and saved to its file, and the checks the parser and
// the instance files share.
#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "atomic_file.h"
#include "settings.h"
#include "settings_checks.h"

namespace timed {
namespace {

// The order matters: isGptpType uses the entries at indices 2 and 3.
constexpr const char* kTypes[] = {"IEEE 1588-2008", "IEEE 1588-2008 BC", "IEEE 802.1AS-2011", "IEEE 802.1AS-2011 TAB"};

// Sockets and files of the instance, and what the daemon sets so that it can run and log it.
constexpr const char* kOwnedKeys[] = {"uds_address", "uds_ro_address", "leapfile",   "slave_event_monitor",
                                      "sa_file",     "message_tag",    "use_syslog", "verbose"};

using Json = std::unique_ptr<cJSON, void (*)(cJSON*)>;

// Moves `at` past a run of digits and reports whether there was at least one.
bool isDigits(const char*& at) {
    const char* start = at;
    while (*at >= '0' && *at <= '9') ++at;
    return at != start;
}

// JSON's number grammar: a value set by the program that is not one is written as a text, never
// raw into the file.
bool isJsonNumber(const std::string& text) {
    // c_str ends with a NUL, so every test stops at the end; a NUL inside the value stops the walk
    // early, and the final length comparison then fails.
    const char* at = text.c_str();
    if (*at == '-') ++at;
    // A lone leading zero is consumed. For example, "-3" passes, while "012", "0x1", ".5" and "1."
    // all fail.
    if (*at == '0')
        ++at;
    else if (!isDigits(at))
        return false;
    if (*at == '.' && !isDigits(++at)) return false;
    if (*at == 'e' || *at == 'E') {
        ++at;
        if (*at == '+' || *at == '-') ++at;
        if (!isDigits(at)) return false;
    }
    return static_cast<std::size_t>(at - text.c_str()) == text.size();
}

}  // namespace

// The caller owns the returned tree and frees it with cJSON_Delete. A value marked as a number is
// written raw only if it is valid JSON number grammar; "0x1" is written as the text "0x1". Every
// member is written, "enabled" included.
cJSON* referenceJson(const TimeReferenceSettings& reference) {
    cJSON* object = cJSON_CreateObject();
    cJSON_AddStringToObject(object, "name", reference.name.c_str());
    cJSON_AddStringToObject(object, "type", reference.type.c_str());
    cJSON_AddStringToObject(object, "interface", reference.interface.c_str());
    cJSON_AddBoolToObject(object, "enabled", reference.enabled);
    cJSON* ptp4l = cJSON_AddObjectToObject(object, "ptp4l");
    for (const Ptp4lSetting& setting : reference.ptp4l)
        cJSON_AddItemToObject(ptp4l, setting.key.c_str(),
                              setting.number && isJsonNumber(setting.value)
                                  ? cJSON_CreateRaw(setting.value.c_str())
                                  : cJSON_CreateString(setting.value.c_str()));
    return object;
}

bool isReferenceType(const std::string& type) {
    for (const char* known : kTypes)
        if (type == known) return true;
    return false;
}

bool isGptpType(const std::string& type) { return type == kTypes[2] || type == kTypes[3]; }

bool isOwnedPtp4lKey(const std::string& key) {
    for (const char* owned : kOwnedKeys)
        if (key == owned) return true;
    return false;
}

std::string quoted(const std::string& text) {
    // At most 64 bytes are shown, followed by "..." when the text is longer. Quotes and
    // backslashes get a backslash, and other bytes outside printable ASCII become \xHH: a, quote,
    // b and a newline show as "a\"b\x0A".
    constexpr std::size_t kShown = 64;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += c == '"' || c == '\\'   ? std::string("\\") + text[i]
               : c >= 0x20 && c < 0x7F ? std::string(1, text[i])
                                       : escaped;
    }
    return out + (text.size() > kShown ? "...\"" : "\"");
}

const Ptp4lSetting* TimeReferenceSettings::find(const std::string& key) const {
    for (const Ptp4lSetting& setting : ptp4l)
        if (setting.key == key) return &setting;
    return nullptr;
}

// An existing key keeps its position, so the printed file and the instance file keep the original
// order; a new key goes at the end.
void TimeReferenceSettings::set(const std::string& key, const std::string& value, bool number) {
    for (Ptp4lSetting& setting : ptp4l)
        if (setting.key == key) {
            setting.value = value;
            setting.number = number;
            return;
        }
    ptp4l.push_back({key, value, number});
}

// The returned pointer points into the vector, so adding a reference can invalidate it.
TimeReferenceSettings* Settings::find(const std::string& name) {
    for (TimeReferenceSettings& reference : timeReferences)
        if (reference.name == name) return &reference;
    return nullptr;
}

// Every member is written, defaults included, as indented JSON with a final newline, so the
// written file reads back through parseSettings.
std::string printSettings(const Settings& settings) {
    Json root(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(root.get(), "listen", settings.listen.c_str());
    cJSON_AddStringToObject(root.get(), "device", settings.device.c_str());
    cJSON_AddBoolToObject(root.get(), "readOnly", settings.readOnly);
    cJSON* clients = cJSON_AddArrayToObject(root.get(), "clients");
    for (const std::string& client : settings.clients)
        cJSON_AddItemToArray(clients, cJSON_CreateString(client.c_str()));
    cJSON* references = cJSON_AddArrayToObject(root.get(), "timeReferences");
    for (const TimeReferenceSettings& reference : settings.timeReferences)
        cJSON_AddItemToArray(references, referenceJson(reference));
    char* text = cJSON_Print(root.get());
    if (!text) throw std::bad_alloc();
    std::string printed = std::string(text) + "\n";
    cJSON_free(text);
    return printed;
}

Settings loadSettings(const std::string& path) {
    std::string text;
    try {
        // The 1 << 20 bound matches the parser's 1 MiB limit.
        text = readFileBounded(path, 1 << 20);
    } catch (const std::exception& failure) {
        // Any failure to read becomes a SettingsError carrying the failure's text.
        throw SettingsError(failure.what());
    }
    return parseSettings(text);
}

void saveSettings(const std::string& path, const Settings& settings) {
    // The text is printed before writeFileAtomically runs, so a failure while printing never
    // reaches the file.
    writeFileAtomically(path, printSettings(settings));
}

}  // namespace timed
