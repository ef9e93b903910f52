/*
 * Maps the named attributes of a time reference to ptp4l settings and to the data sets of a
 * running instance. kKeys gives each attribute the reference types that have it, whether reading
 * it needs the running instance, a reader that returns a cJSON value, and an optional writer.
 * Readers take either the reference's stored settings or data sets fetched through Readings, which
 * asks the ManagementClient for each data set only until one call succeeds. Writers check the
 * text, change the reference's settings, and return a RuntimeSet for priority1, priority2 and
 * neighborPropDelayThreshold; every other writer returns nullopt. The file also derives the domain
 * number and transportSpecific from a reference's settings.
 */
#include "mapping.h"

#include "failure.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <limits>

namespace timed {
namespace {

// Bit i stands for kTypeTexts[i], so the order of the two must stay the same; kAnyType sets all
// four bits.
enum TypeBits : unsigned { kPtp = 1, kBoundary = 2, kGptp = 4, kTab = 8, kAnyType = 15 };

const char* const kTypeTexts[] = {"IEEE 1588-2008", "IEEE 1588-2008 BC", "IEEE 802.1AS-2011", "IEEE 802.1AS-2011 TAB"};

unsigned typeBit(const std::string& type) {
    for (unsigned i = 0; i < std::size(kTypeTexts); ++i)
        if (type == kTypeTexts[i]) return 1u << i;
    // An unknown type gives 0, which matches no key: keyOf then throws and keysOf returns nothing.
    return 0;
}

// The accuracy codes of IEEE 1588 by their names in the protocol.
struct Accuracy {
    const char* name;
    std::uint8_t code;
};
constexpr Accuracy kAccuracies[] = {
    {"WITHIN_25NS", 0x20},  {"WITHIN_100NS", 0x21},     {"WITHIN_250NS", 0x22},     {"WITHIN_1US", 0x23},
    {"WITHIN_2.5US", 0x24}, {"WITHIN_10US", 0x25},      {"WITHIN_25US", 0x26},      {"WITHIN_100US", 0x27},
    {"WITHIN_250US", 0x28}, {"WITHIN_1MS", 0x29},       {"WITHIN_2.5MS", 0x2A},     {"WITHIN_10MS", 0x2B},
    {"WITHIN_25MS", 0x2C},  {"WITHIN_100MS", 0x2D},     {"WITHIN_250MS", 0x2E},     {"WITHIN_1S", 0x2F},
    {"WITHIN_10S", 0x30},   {"GREATER_THAN_10S", 0x31}, {"ACCURACY_UNKNOWN", 0xFE},
};
constexpr std::uint8_t kAccuracyUnknown = 0xFE;

const char* accuracyName(std::uint8_t code) {
    for (const Accuracy& accuracy : kAccuracies)
        if (accuracy.code == code) return accuracy.name;
    // A code missing from kAccuracies reads as ACCURACY_UNKNOWN, the same as 0xFE.
    return "ACCURACY_UNKNOWN";
}

// linuxptp's port states 1 to 9, as the protocol names them.
const char* const kPortStates[] = {"PTP_INITIALIZING", "PTP_FAULTY",       "PTP_DISABLED",
                                   "PTP_LISTENING",    "PTP_PRE_MASTER",   "PTP_MASTER",
                                   "PTP_PASSIVE",      "PTP_UNCALIBRATED", "PTP_SLAVE"};

Json text(const std::string& value) { return Json(cJSON_CreateString(value.c_str())); }
Json number(double value) { return Json(cJSON_CreateNumber(value)); }

Json portState(std::uint8_t state) {
    // State 0 or anything above 9 throws a Malformed ManagementError instead of producing a name.
    if (state < 1 || state > std::size(kPortStates))
        throw ManagementError(ManagementError::Kind::Malformed, "port state " + std::to_string(state) + " is unknown");
    return text(kPortStates[state - 1]);
}

// Nanoseconds scaled by 2^16, as a decimal text with three decimals.
Json nanoseconds(std::int64_t scaled) {
    char buffer[40];
    // Divides out the 2^16 scale: 98304 gives "1.500" and -32768 gives "-0.500".
    std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(scaled) / 65536.0);
    return text(buffer);
}

bool settingIs(const TimeReferenceSettings& reference, const char* key, const char* value) {
    const Ptp4lSetting* setting = reference.find(key);
    return setting && setting->value == value;
}

Json bmcaMode(const TimeReferenceSettings& reference) {
    // When both settings are "1", slaveOnly wins.
    if (settingIs(reference, "slaveOnly", "1")) return text("slaveonly");
    if (settingIs(reference, "masterOnly", "1")) return text("masteronly");
    return text("masterslave");
}

// A whole decimal integer from `low` to `high`.
bool parseInteger(const std::string& value, long long low, long long high, long long& out) {
    const char* end = value.data() + value.size();
    // from_chars reads base 10 only and rejects a leading '+' or whitespace; stop == end rejects
    // trailing characters such as "12ms".
    const auto [stop, error] = std::from_chars(value.data(), end, out);
    return error == std::errc() && stop == end && !value.empty() && out >= low && out <= high;
}

long long integer(const std::string& key, const std::string& value, long long low, long long high) {
    long long out = 0;
    if (!parseInteger(value, low, high, out))
        throw valueNotSupported(key + " = \"" + value + "\" (" + std::to_string(low) + " to " + std::to_string(high) +
                                ")");
    return out;
}

void setNumber(TimeReferenceSettings& reference, const char* key, long long value) {
    reference.set(key, std::to_string(value), true);
}

// A written accuracy: its name, or the number the library's attribute carries: for the 1588 types
// the code less 31 (0 unknown), for the 802.1AS types the code itself.
std::uint8_t accuracyCode(const TimeReferenceSettings& reference, const std::string& value) {
    // A name is accepted for every type before any number is tried.
    for (const Accuracy& accuracy : kAccuracies)
        if (value == accuracy.name) return accuracy.code;
    long long code = 0;
    if (isGptp(reference.type)) {
        // The text is read as decimal, so this accepts "32" to "49" or "254".
        if (parseInteger(value, 0x20, 0x31, code) || (parseInteger(value, 0xFE, 0xFE, code)))
            return static_cast<std::uint8_t>(code);
    } else if (parseInteger(value, 0, 18, code)) {
        // "1" gives 32 (WITHIN_25NS), "18" gives 49 (GREATER_THAN_10S), and "0" gives
        // ACCURACY_UNKNOWN.
        return code == 0 ? kAccuracyUnknown : static_cast<std::uint8_t>(code + 31);
    }
    throw valueNotSupported("clock accuracy \"" + value + "\"");
}

using Reader = Json (*)(const TimeReferenceSettings&, Readings&);
using Writer = std::optional<RuntimeSet> (*)(TimeReferenceSettings&, const std::string&);

// One attribute: `types` holds TypeBits, and a null `read` with a null `write` makes the attribute
// known but supported by neither readKey nor writeKey.
struct Key {
    const char* name;
    unsigned types;
    bool instance;  // read from the running instance
    Reader read;
    Writer write;  // null: read-only
};

std::optional<RuntimeSet> priority(TimeReferenceSettings& reference, const char* key, ManagementId id,
                                   const std::string& value) {
    // Values outside 0 to 255 throw before the setting changes.
    const long long level = integer(key, value, 0, 255);
    setNumber(reference, key, level);
    // Unlike restartWith, also hands back the management id and value.
    return RuntimeSet{id, static_cast<std::uint32_t>(level)};
}

std::optional<RuntimeSet> restartWith(TimeReferenceSettings& reference, const char* setting, long long value) {
    // Only stores the setting and returns no RuntimeSet.
    setNumber(reference, setting, value);
    return std::nullopt;
}

std::optional<RuntimeSet> clockIdentity(TimeReferenceSettings& reference, const std::string& value) {
    ClockIdentity id{};
    if (!parseClockIdentity(value, id)) throw valueNotSupported("clock identity \"" + value + "\"");
    // The 18 characters plus the NUL fit in 20; the hex digits are written in lower case.
    char written[20];  // ptp4l's own form, "00802f.fffe.123456"
    std::snprintf(written, sizeof written, "%02x%02x%02x.%02x%02x.%02x%02x%02x", id[0], id[1], id[2], id[3], id[4],
                  id[5], id[6], id[7]);
    reference.set("clockIdentity", written, false);
    return std::nullopt;
}

std::optional<RuntimeSet> bmca(TimeReferenceSettings& reference, const std::string& value) {
    if (value != "slaveonly" && value != "masterslave" && value != "masteronly")
        throw valueNotSupported("bmcaMode \"" + value + "\"");
    // Writes "1" or "0" to both settings, so "masteronly" gives slaveOnly 0 and masterOnly 1,
    // which bmcaMode reads back.
    setNumber(reference, "slaveOnly", value == "slaveonly");
    setNumber(reference, "masterOnly", value == "masteronly");
    return std::nullopt;
}

// The service checks the whole changed reference, the interface's existence included.
std::optional<RuntimeSet> interface(TimeReferenceSettings& reference, const std::string& value) {
    // Stores the interface name unchecked.
    reference.interface = value;
    return std::nullopt;
}

std::optional<RuntimeSet> enabled(TimeReferenceSettings& reference, const std::string& value) {
    if (value != "1" && value != "0" && value != "true" && value != "false")
        throw valueNotSupported("isEnabled \"" + value + "\"");
    // Only "1" and "true" enable; "0" and "false" disable.
    reference.enabled = value == "1" || value == "true";
    return std::nullopt;
}

// Attribute names are unique, so a name has at most one entry; localClass and clockClass, like
// their accuracy and gm pairs, read the same field for different types and write the same ptp4l
// setting.
const Key kKeys[] = {
    {"type", kAnyType, false, [](const TimeReferenceSettings& r, Readings&) { return text(r.type); }, nullptr},
    {"isEnabled", kAnyType, false,
     [](const TimeReferenceSettings& r, Readings&) { return Json(cJSON_CreateBool(r.enabled)); }, enabled},
    {"portState", kPtp | kGptp, true,
     [](const TimeReferenceSettings&, Readings& d) { return portState(d.port().portState); }, nullptr},
    {"stepsRemoved", kPtp, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.current().stepsRemoved); }, nullptr},
    {"localClockId", kAnyType, true,
     [](const TimeReferenceSettings&, Readings& d) { return text(clockIdentityText(d.defaults().clockIdentity)); },
     clockIdentity},
    {"localClass", kPtp, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.defaults().clockQuality.clockClass); },
     [](TimeReferenceSettings& r, const std::string& v) {
         return restartWith(r, "clockClass", integer("localClass", v, 0, 255));
     }},
    {"clockClass", kBoundary | kGptp | kTab, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.defaults().clockQuality.clockClass); },
     [](TimeReferenceSettings& r, const std::string& v) {
         return restartWith(r, "clockClass", integer("clockClass", v, 0, 255));
     }},
    {"localAccuracy", kPtp, true,
     [](const TimeReferenceSettings&, Readings& d) {
         return text(accuracyName(d.defaults().clockQuality.clockAccuracy));
     },
     [](TimeReferenceSettings& r, const std::string& v) {
         // accuracyCode reads r.type, so the same number means different codes for 1588 and
         // 802.1AS references.
         return restartWith(r, "clockAccuracy", accuracyCode(r, v));
     }},
    {"clockAccuracy", kBoundary | kGptp | kTab, true,
     [](const TimeReferenceSettings&, Readings& d) {
         return text(accuracyName(d.defaults().clockQuality.clockAccuracy));
     },
     [](TimeReferenceSettings& r, const std::string& v) {
         return restartWith(r, "clockAccuracy", accuracyCode(r, v));
     }},
    {"priority1", kAnyType, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.defaults().priority1); },
     [](TimeReferenceSettings& r, const std::string& v) {
         return priority(r, "priority1", ManagementId::Priority1, v);
     }},
    {"priority2", kAnyType, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.defaults().priority2); },
     [](TimeReferenceSettings& r, const std::string& v) {
         return priority(r, "priority2", ManagementId::Priority2, v);
     }},
    {"gmClockId", kAnyType, true,
     [](const TimeReferenceSettings&, Readings& d) { return text(clockIdentityText(d.parent().grandmasterIdentity)); },
     nullptr},
    {"gmClass", kPtp, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.parent().grandmasterClockQuality.clockClass); },
     nullptr},
    {"gmClockClass", kBoundary | kGptp | kTab, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.parent().grandmasterClockQuality.clockClass); },
     nullptr},
    {"gmAccuracy", kPtp, true,
     [](const TimeReferenceSettings&, Readings& d) {
         return text(accuracyName(d.parent().grandmasterClockQuality.clockAccuracy));
     },
     nullptr},
    {"gmClockAccuracy", kBoundary | kGptp | kTab, true,
     [](const TimeReferenceSettings&, Readings& d) {
         return text(accuracyName(d.parent().grandmasterClockQuality.clockAccuracy));
     },
     nullptr},
    {"gmPriority1", kAnyType, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.parent().grandmasterPriority1); }, nullptr},
    {"gmPriority2", kAnyType, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.parent().grandmasterPriority2); }, nullptr},
    {"logSyncInterval", kPtp | kGptp, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.port().logSyncInterval); },
     [](TimeReferenceSettings& r, const std::string& v) {
         return restartWith(r, "logSyncInterval", integer("logSyncInterval", v, -128, 127));
     }},
    {"logAnnounceInterval", kGptp, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.port().logAnnounceInterval); },
     [](TimeReferenceSettings& r, const std::string& v) {
         return restartWith(r, "logAnnounceInterval", integer("logAnnounceInterval", v, -128, 127));
     }},
    {"meanPathDelay_ns", kPtp, true,
     [](const TimeReferenceSettings&, Readings& d) { return nanoseconds(d.current().meanPathDelay); }, nullptr},
    {"gmIpAddress", kPtp, false, nullptr, nullptr},  // linuxptp knows the grandmaster by its identity only
    {"bmcaMode", kPtp, false, [](const TimeReferenceSettings& r, Readings&) { return bmcaMode(r); }, bmca},
    {"interface", kPtp | kGptp, false, [](const TimeReferenceSettings& r, Readings&) { return text(r.interface); },
     interface},
    {"neighborPropDelayThreshold", kGptp, true,
     [](const TimeReferenceSettings&, Readings& d) { return number(d.portNp().neighborPropDelayThresh); },
     [](TimeReferenceSettings& r, const std::string& v) -> std::optional<RuntimeSet> {
         // Bounded by the largest int32, though the field is unsigned.
         const long long threshold =
             integer("neighborPropDelayThreshold", v, 0, std::numeric_limits<std::int32_t>::max());
         // ptp4l's setting has a shorter name than the attribute.
         setNumber(r, "neighborPropDelayThresh", threshold);
         return RuntimeSet{ManagementId::PortDataSetNp, static_cast<std::uint32_t>(threshold)};
     }},
    {"asCapable", kGptp, true,
     [](const TimeReferenceSettings&, Readings& d) { return Json(cJSON_CreateBool(d.portNp().asCapable != 0)); },
     nullptr},
};

// The key of that name that the reference's type has; a 404 failure otherwise.
const Key& keyOf(const TimeReferenceSettings& reference, const std::string& name) {
    // A name that exists but not for this reference's type is reported as unknown, just like an
    // absent name.
    for (const Key& key : kKeys)
        if (name == key.name && (key.types & typeBit(reference.type))) return key;
    throw notFound("Unknown attribute", reference.name + "/" + name);
}

template <typename T>
const T& once(std::optional<T>& cell, T (ManagementClient::*get)(), ManagementClient& client) {
    // When the getter throws, the cell stays empty and the next call asks again.
    if (!cell) cell = (client.*get)();
    return *cell;
}

}  // namespace

// Each data set is fetched on first use, so reading several keys backed by one data set costs one
// request per Readings object.
const DefaultDataSet& Readings::defaults() { return once(_defaults, &ManagementClient::defaultDataSet, _client); }
const CurrentDataSet& Readings::current() { return once(_current, &ManagementClient::currentDataSet, _client); }
const ParentDataSet& Readings::parent() { return once(_parent, &ManagementClient::parentDataSet, _client); }
const PortDataSet& Readings::port() { return once(_port, &ManagementClient::portDataSet, _client); }
const PortDataSetNp& Readings::portNp() { return once(_portNp, &ManagementClient::portDataSetNp, _client); }

bool isGptp(const std::string& type) { return (typeBit(type) & (kGptp | kTab)) != 0; }

std::vector<std::string> keysOf(const std::string& type) {
    std::vector<std::string> keys;
    for (const Key& key : kKeys)
        if ((key.types & typeBit(type)) && key.read) keys.emplace_back(key.name);
    return keys;
}

bool readsInstance(const std::string& name) {
    // Looks up by name only, ignoring the type; an unknown name gives false.
    return std::any_of(std::begin(kKeys), std::end(kKeys),
                       [&](const Key& key) { return name == key.name && key.instance; });
}

Json readKey(const TimeReferenceSettings& reference, Readings& readings, const std::string& name) {
    const Key& key = keyOf(reference, name);
    if (!key.read) throw notSupported(reference.name + "/" + name);
    return key.read(reference, readings);
}

std::optional<RuntimeSet> writeKey(TimeReferenceSettings& reference, const std::string& name, const std::string& text) {
    const Key& key = keyOf(reference, name);
    // A readable key gets the read-only failure; a key with no reader and no writer gets
    // notSupported.
    if (!key.write)
        throw key.read ? readOnlyFailure(reference.name + "/" + name) : notSupported(reference.name + "/" + name);
    return key.write(reference, text);
}

std::uint8_t domainNumberOf(const TimeReferenceSettings& reference) {
    const Ptp4lSetting* setting = reference.find("domainNumber");
    long long domain = 0;
    // A missing or non-numeric setting, or one outside 0 to 255, gives domain 0.
    return setting && parseInteger(setting->value, 0, 255, domain) ? static_cast<std::uint8_t>(domain) : 0;
}

std::uint8_t transportSpecificOf(const TimeReferenceSettings& reference) {
    const Ptp4lSetting* setting = reference.find("transportSpecific");
    long long value = 0;
    // %lli also accepts hex and octal, so "0x1" gives 1 and "010" gives 8; only values that fit
    // the 4-bit field are kept.
    if (setting && std::sscanf(setting->value.c_str(), "%lli", &value) == 1 && value >= 0 && value <= 15)
        return static_cast<std::uint8_t>(value);
    // When the setting is missing or rejected, 802.1AS and TAB references default to 1 and the
    // others to 0.
    return isGptp(reference.type) ? 1 : 0;
}

}  // namespace timed
