/*
 * Carries out the subcommands open, get, set, refs, time, persist and status. The ones that reach
 * a device resolve and check their input first where they can and open a SessionUse for the
 * resource. They call the library through check, read or write, close the session, and only then
 * print, as text or as one cJSON document through printJson. Failures leave as UsageError or
 * StatusError for guarded to report; the only StatusError caught here is a time reference's type
 * lacking an attribute, in readIfTypeHas.
 */
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <vector>

#include "attribute_access.h"
#include "attributes.h"
#include "errors.h"
#include "output.h"
#include "session.h"

namespace cli {
namespace {

const char* const kSuccess = "Success: the operation completed.";

// The attribute line of get and set: "NAME[ITEM] = VALUE", or the same facts as a JSON object.
void printAttribute(const Options& options, const Attribute& attribute, const Value& value) {
    if (!options.json) {
        // With --item the item follows the name in brackets, "[]" for an empty one.
        const std::string item = options.hasItem ? "[" + options.item + "]" : "";
        std::cout << attribute.name << item << " = " << formatValue(attribute, value) << '\n';
        return;
    }
    Json json(cJSON_CreateObject());
    cJSON_AddStringToObject(json.get(), "attribute", attribute.name.c_str());
    cJSON_AddNumberToObject(json.get(), "id", attribute.id);
    // Null when --item was not given, so JSON tells an absent item from an empty one.
    cJSON_AddItemToObject(json.get(), "item", jsonText(options.hasItem ? &options.item : nullptr));
    cJSON_AddStringToObject(json.get(), "type", typeName(attribute.type));
    cJSON_AddItemToObject(json.get(), "value", jsonValue(value));
    if (attribute.enumeration.name) {
        // An enumeration's value is a ViInt32; "name" is null when the number is none of its
        // members.
        const auto name = memberName(attribute.enumeration, std::get<ViInt32>(value));
        cJSON_AddItemToObject(json.get(), "name", jsonText(name ? &*name : nullptr));
    }
    printJson(json.get());
}

Attribute resolveForItem(const Options& options) {
    Attribute attribute = resolveAttribute(options.attribute, options.type);
    // requireItem checks the attribute's need for an item against whether --item was given, before
    // any session is opened.
    requireItem(attribute, options.hasItem, "--item NAME");
    return attribute;
}

// --- Time references -------------------------------------------------------------------------

// The attributes of one family of time-reference types.
struct Family {
    // Attribute ids of the port state, clock id and GM clock id for one family.
    ViAttr portState, clockId, gmClockId;
};

const Family k1588{TIKTAL_ATTR_1588_PORT_STATE, TIKTAL_ATTR_1588_CLOCK_ID, TIKTAL_ATTR_1588_GM_CLOCK_ID};
const Family k8021AS{TIKTAL_ATTR_8021AS_PORT_STATE, TIKTAL_ATTR_8021AS_CLOCK_ID, TIKTAL_ATTR_8021AS_GM_CLOCK_ID};

const Family* familyOf(const std::string& type) {
    // A prefix match on the reference's type text. Any other type gives nullptr, and readReference
    // then stops after name, type, enabled and selected, so refs shows "-" or null for the rest.
    if (type.rfind("IEEE 1588", 0) == 0) return &k1588;
    if (type.rfind("IEEE 802.1AS", 0) == 0) return &k8021AS;
    return nullptr;
}

struct Reference {
    std::string name, type;
    bool enabled = false, selected = false;
    std::optional<ViInt32> portState;
    std::optional<std::string> portStateName;  // the member's name, when the enumeration has it
    std::string portStateText;                 // as get prints it: "8 (SLAVE)"
    std::optional<std::string> clockId, gmClockId;
};

// An attribute of a time reference, or nothing when its type lacks it; `text` receives it as get
// prints it.
std::optional<Value> readIfTypeHas(ViSession vi, const char* item, const Attribute& attribute, std::string* text) {
    try {
        const Value value = read(vi, item, attribute.id, attribute.type);
        *text = formatValue(attribute, value);
        return value;
    } catch (const StatusError& error) {
        // This status means the reference's type lacks the attribute; any other failure goes on to
        // the caller, and text is left untouched.
        if (error.status != tiktalerr_trTypeMismatch) throw;
        return std::nullopt;
    }
}

Reference readReference(ViSession vi, const std::string& name) {
    // Points into name, which outlives every read below.
    const char* item = name.c_str();
    const auto flag = [&](ViAttr id) { return std::get<bool>(read(vi, item, id, AttributeType::Boolean)); };
    Reference reference;
    reference.name = name;
    reference.type = readString(vi, item, TIKTAL_ATTR_TIME_REFERENCE_TYPE);
    reference.enabled = flag(TIKTAL_ATTR_TIME_REFERENCE_ENABLED);
    reference.selected = flag(TIKTAL_ATTR_TIME_REFERENCE_SELECTED);
    const Family* family = familyOf(reference.type);
    if (!family) return reference;
    // Looks the attribute up by its decimal id with no type override, a form resolveAttribute
    // accepts, for the type and enumeration that read and formatValue need.
    const auto known = [](ViAttr id) { return resolveAttribute(std::to_string(id), ""); };
    const Attribute portState = known(family->portState);
    if (const auto value = readIfTypeHas(vi, item, portState, &reference.portStateText)) {
        reference.portState = std::get<ViInt32>(*value);
        // Null when the number is not a member of the enumeration.
        reference.portStateName = memberName(portState.enumeration, *reference.portState);
    }
    std::string clockId, gmClockId;
    if (readIfTypeHas(vi, item, known(family->clockId), &clockId)) reference.clockId = clockId;
    if (readIfTypeHas(vi, item, known(family->gmClockId), &gmClockId)) reference.gmClockId = gmClockId;
    return reference;
}

void printReferences(const std::vector<Reference>& references, bool json) {
    if (json) {
        Json array(cJSON_CreateArray());
        for (const Reference& r : references) {
            cJSON* object = cJSON_CreateObject();
            // Added at once, so the array owns it and frees it with itself.
            cJSON_AddItemToArray(array.get(), object);
            cJSON_AddStringToObject(object, "name", r.name.c_str());
            cJSON_AddStringToObject(object, "type", r.type.c_str());
            cJSON_AddBoolToObject(object, "enabled", r.enabled);
            cJSON_AddBoolToObject(object, "selected", r.selected);
            cJSON_AddItemToObject(object, "portState", r.portState ? cJSON_CreateNumber(*r.portState) : cJSON_CreateNull());
            cJSON_AddItemToObject(object, "portStateName", jsonText(r.portStateName ? &*r.portStateName : nullptr));
            cJSON_AddItemToObject(object, "clockId", jsonText(r.clockId ? &*r.clockId : nullptr));
            cJSON_AddItemToObject(object, "gmClockId", jsonText(r.gmClockId ? &*r.gmClockId : nullptr));
        }
        printJson(array.get());
        return;
    }
    std::vector<Row> rows{{"NAME", "TYPE", "ENABLED", "SELECTED", "PORT STATE", "CLOCK ID", "GM CLOCK ID"}};
    for (const Reference& r : references)
        rows.push_back({r.name, r.type, r.enabled ? "yes" : "no", r.selected ? "yes" : "no",
                        r.portState ? r.portStateText : "-",
                        r.clockId.value_or("-"), r.gmClockId.value_or("-")});
    printTable(rows);
}

// A status given as 0x-hexadecimal, signed decimal or unsigned decimal.
ViStatus parseStatus(const std::string& text) {
    // Hexadecimal needs "0x" or "0X" and at least one character after it; "0x" alone then fails
    // the decimal digit check.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // Digits are checked from after "0x", after a leading '-' in decimal, or from the start, so
    // spaces, '+' or "-0x..." are refused; "-" alone passes here and is refused below.
    const bool digits = !text.empty() && text.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789",
                                                                  hex ? 2 : text[0] == '-' ? 1 : 0) == std::string::npos;
    char* end = nullptr;
    errno = 0;
    const long long value = digits ? std::strtoll(text.c_str(), &end, hex ? 16 : 10) : 0;
    // The range admits both signed and unsigned 32-bit spellings; an ERANGE from strtoll is
    // refused here too.
    if (!digits || text == "-" || errno != 0 || value < INT32_MIN || value > UINT32_MAX)
        throw UsageError("bad status code \"" + text + "\": expected 0x and up to 8 hex digits, or a decimal number");
    // Casting through ViUInt32 makes the spellings agree: "0xBFFA4003" is 3220848643, and
    // "-1074118653" gives the same ViStatus.
    return static_cast<ViStatus>(static_cast<ViUInt32>(value));
}

}  // namespace

void openCommand(const Options& options) {
    SessionUse session(options, options.reset);
    ViInt16 result = 0;
    ViChar message[256] = "";  // the size the self test writes into
    check("tiktal_self_test", tiktal_self_test(session.vi(), &result, message));
    // Closed before printing; the handle shown is the number the session had.
    session.close();
    if (!options.json) {
        printTable({{"resource", options.resource},
                    {"handle", std::to_string(session.vi())},
                    {"reset", options.reset ? "yes" : "no"},
                    {"self test", std::to_string(result) + " " + message}});
        return;
    }
    Json json(cJSON_CreateObject());
    cJSON_AddStringToObject(json.get(), "resource", options.resource.c_str());
    cJSON_AddNumberToObject(json.get(), "handle", session.vi());
    cJSON_AddBoolToObject(json.get(), "reset", options.reset);
    cJSON_AddNumberToObject(json.get(), "selfTestResult", result);
    cJSON_AddStringToObject(json.get(), "selfTestMessage", message);
    printJson(json.get());
}

void getCommand(const Options& options) {
    // Resolved before the session opens, so an unknown attribute or a missing --item sends
    // nothing.
    const Attribute attribute = resolveForItem(options);
    SessionUse session(options);
    // Without --item the item is VI_NULL; "--item ''" passes an empty string instead.
    const Value value = read(session.vi(), options.hasItem ? options.item.c_str() : VI_NULL, attribute.id, attribute.type);
    session.close();
    printAttribute(options, attribute, value);
}

void setCommand(const Options& options) {
    const Attribute attribute = resolveForItem(options);
    // The writable check and the value's parse come before the session, so read-only attributes
    // and bad values are refused before anything is sent.
    requireWritable(attribute);
    const Value value = parseValue(attribute, options.value);
    SessionUse session(options);
    write(session.vi(), options.hasItem ? options.item.c_str() : VI_NULL, attribute.id, value);
    session.close();
    // Prints the value as parsed and written, not one read back from the device.
    printAttribute(options, attribute, value);
}

void refsCommand(const Options& options) {
    SessionUse session(options);
    std::vector<Reference> references;
    // Every reference is read on this one session before it closes; a failure in any stops the
    // command with nothing printed.
    for (const std::string& name : referenceNames(session.vi())) references.push_back(readReference(session.vi(), name));
    session.close();
    printReferences(references, options.json);
}

void timeCommand(const Options& options) {
    SessionUse session(options);
    ViUInt32 seconds = 0, nanoseconds = 0;
    ViUInt16 fraction = 0;
    check("tiktal_GetTime", tiktal_GetTime(session.vi(), &seconds, &nanoseconds, &fraction));
    session.close();
    const std::string utc = isoUtc(seconds, nanoseconds);
    if (!options.json) {
        printTable({{"seconds", std::to_string(seconds)}, {"nanoseconds", std::to_string(nanoseconds)}, {"utc", utc}});
        return;
    }
    Json json(cJSON_CreateObject());
    cJSON_AddNumberToObject(json.get(), "seconds", seconds);
    cJSON_AddNumberToObject(json.get(), "nanoseconds", nanoseconds);
    cJSON_AddStringToObject(json.get(), "utc", utc.c_str());
    printJson(json.get());
}

void persistCommand(const Options& options) {
    SessionUse session(options);
    check("tiktal_PersistConfig", tiktal_PersistConfig(session.vi()));
    session.close();
    if (!options.json) {
        std::cout << "configuration stored: " << options.resource << '\n';
        return;
    }
    Json json(cJSON_CreateObject());
    cJSON_AddStringToObject(json.get(), "resource", options.resource.c_str());
    cJSON_AddBoolToObject(json.get(), "persisted", true);
    printJson(json.get());
}

// An unknown code is not a failure of the command: the library's text says it is unknown. The
// library's table holds the statuses it returns, which success is not.
void statusCommand(const Options& options) {
    const ViStatus status = parseStatus(options.code);
    ViStatus result = VI_SUCCESS;
    // For VI_SUCCESS the library is not asked and result stays VI_SUCCESS, so the code reports as
    // known.
    const std::string message = status == VI_SUCCESS ? kSuccess : statusMessage(status, &result);
    // Any other result of the lookup fails the command as a call of tiktal_error_message, with
    // exit status 1.
    if (result != VI_SUCCESS && result != tiktalerr_warn_unknownStatus) throw StatusError{"tiktal_error_message", result};
    if (!options.json) {
        std::cout << statusHex(status) << ' ' << message << '\n';
        return;
    }
    Json json = statusJson(status);
    // The message in statusJson's object is replaced by the one found here, which for success is
    // kSuccess.
    cJSON_ReplaceItemInObject(json.get(), "message", cJSON_CreateString(message.c_str()));
    cJSON_AddBoolToObject(json.get(), "known", result == VI_SUCCESS);
    printJson(json.get());
}

}  // namespace cli
