/*
 * Answers time-service requests from a cJSON state tree. answer checks the path prefix and
 * percent-decodes each path segment. It then routes on segment count and method to the device
 * list, the service attributes, one time reference, one member, a member write or a save of the
 * state. A success wraps its payload in a "data" object with status 200, and a failure carries an
 * "error" object whose errorCode is the negated HTTP status. Reads put duplicates of state parts
 * into the answer, while write replaces a member inside the state itself and persist saves the
 * whole state to statePath.
 */
#include "protocol.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <vector>

namespace timeservice {
namespace {

Answer dataAnswer(Json members) {
    Json body(cJSON_CreateObject());
    // members.release() moves the object into the body, which then owns it.
    cJSON_AddItemToObject(body.get(), "data", members.release());
    return {200, std::move(body)};
}

Answer dataAnswer(const std::string& key, const cJSON* value) {
    Json members(cJSON_CreateObject());
    // A deep duplicate, so the answer does not point into the state that a later write may change.
    cJSON_AddItemToObject(members.get(), key.c_str(), cJSON_Duplicate(value, true));
    return dataAnswer(std::move(members));
}

// The error envelope; its error code is the negated HTTP status.
Answer failure(int status, const std::string& text, const std::string& info) {
    Json body(cJSON_CreateObject());
    cJSON* error = cJSON_AddObjectToObject(body.get(), "error");
    cJSON_AddFalseToObject(error, "success");
    cJSON_AddNumberToObject(error, "errorCode", -status);
    cJSON_AddStringToObject(error, "errorText", text.c_str());
    cJSON_AddStringToObject(error, "errorInfo", info.c_str());
    return {status, std::move(body)};
}

std::vector<std::string> split(const std::string& text, char separator) {
    // Always returns at least one piece: "" gives {""}, and "a&&b" gives {"a", "", "b"}.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// Decodes every "%XX"; any byte may arrive encoded. False for a "%" without two hex digits.
bool percentDecode(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two hex digits after it: "%4" at the end or "%zz" fails, while "%41" adds
        // the byte 0x41.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        // pathNames splits on '/' before decoding, so a "%2F" becomes a '/' inside one name and
        // never splits it.
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return true;
}

// A written value arrives as text; the stored member's JSON type decides how it is read: a number
// from decimal text, a Boolean from "1", "0", "true" or "false", a text (or a null member) as it is.
// Null when the text does not fit.
Json convertText(const cJSON* stored, const std::string& text) {
    if (cJSON_IsNumber(stored)) {
        // Accepts forms such as "-1", "2.", ".5" and "1e3", but not "0x10", "inf" or text with
        // spaces around it; strtod then reads the whole text.
        static const std::regex decimal(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
        if (!std::regex_match(text, decimal)) return nullptr;
        const double value = std::strtod(text.c_str(), nullptr);
        // A value that overflows to infinity, such as "1e999", does not fit.
        return std::isfinite(value) ? Json(cJSON_CreateNumber(value)) : nullptr;
    }
    if (cJSON_IsBool(stored)) {
        if (text == "1" || text == "true") return Json(cJSON_CreateTrue());
        if (text == "0" || text == "false") return Json(cJSON_CreateFalse());
        return nullptr;
    }
    // A null member takes the text as a string, so writing it changes the member's type to string.
    if (cJSON_IsString(stored) || cJSON_IsNull(stored)) return Json(cJSON_CreateString(text.c_str()));
    return nullptr;
}

const char* text(const cJSON* state, const char* name) { return cJSON_GetObjectItemCaseSensitive(state, name)->valuestring; }

cJSON* references(const cJSON* state) { return cJSON_GetObjectItemCaseSensitive(state, "timeReferences"); }

Answer deviceList(const cJSON* state) {
    const std::string entry = std::string(text(state, "deviceListPrefix")) + text(state, "device");
    Json body(cJSON_CreateObject());
    cJSON_AddItemToArray(cJSON_AddArrayToObject(body.get(), "devices"), cJSON_CreateString(entry.c_str()));
    return {200, std::move(body)};
}

// Every service attribute: the names of the time references, the epoch offset (the state's text,
// else the real clock in nanoseconds since the Unix epoch) and the members the state has.
Json serviceAttributes(const cJSON* state) {
    Json all(cJSON_CreateObject());
    cJSON* names = cJSON_AddArrayToObject(all.get(), "allTimeReferences");
    // The names are the keys of timeReferences, in the state's order.
    for (const cJSON* reference = references(state)->child; reference; reference = reference->next)
        cJSON_AddItemToArray(names, cJSON_CreateString(reference->string));
    // A stored epochOffsetInNsec is copied with whatever JSON type it has; only the fallback is a
    // decimal string.
    if (const cJSON* epoch = cJSON_GetObjectItemCaseSensitive(state, "epochOffsetInNsec")) {
        cJSON_AddItemToObject(all.get(), "epochOffsetInNsec", cJSON_Duplicate(epoch, true));
    } else {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
        cJSON_AddStringToObject(all.get(), "epochOffsetInNsec", std::to_string(nanos).c_str());
    }
    // Only these three members are copied, and each only when the state has it.
    for (const char* name : {"apiVersion", "selectedTrId", "selectedTrOffsetNanos"}) {
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(state, name);
        if (value) cJSON_AddItemToObject(all.get(), name, cJSON_Duplicate(value, true));
    }
    return all;
}

// GET D answers every service attribute, GET D?attribute=A the one named (the last such parameter).
Answer serviceAttributes(const cJSON* state, const std::string& query) {
    bool one = false;
    std::string attribute;
    for (const std::string& parameter : split(query, '&')) {
        const std::size_t equals = parameter.find('=');
        std::string key;
        // A parameter without '=', with another key or with a malformed key is skipped silently;
        // only a malformed value fails with 400.
        if (equals == std::string::npos || !percentDecode(parameter.substr(0, equals), key) || key != "attribute")
            continue;
        if (!percentDecode(parameter.substr(equals + 1), attribute))
            return failure(400, "Malformed percent-encoding", parameter);
        // Each later attribute parameter overrides an earlier one, so "attribute=a&attribute=b"
        // asks for b.
        one = true;
    }
    // All attributes are built first and the one asked for is picked from them, so it may be any
    // name of the full answer, the computed epoch offset included.
    Json all = serviceAttributes(state);
    if (!one) return dataAnswer(std::move(all));
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(all.get(), attribute.c_str());
    if (!value) return failure(404, "Unknown service attribute", attribute);
    return dataAnswer(attribute, value);
}

Answer timeReference(const cJSON* state, const std::string& name) {
    const cJSON* reference = cJSON_GetObjectItemCaseSensitive(references(state), name.c_str());
    if (!reference) return failure(404, "Unknown time reference", name);
    return dataAnswer(Json(cJSON_Duplicate(reference, true)));
}

Answer member(const cJSON* state, const std::string& name, const std::string& key) {
    const cJSON* reference = cJSON_GetObjectItemCaseSensitive(references(state), name.c_str());
    if (!reference) return failure(404, "Unknown time reference", name);
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(reference, key.c_str());
    if (!value) return failure(404, "Unknown attribute", name + "/" + key);
    return dataAnswer(key, value);
}

// The ranges a real service keeps: priorities and clock classes are octets of the PTP data sets,
// log intervals signed octets.
struct Range {
    const char* key;
    double low, high;
};
constexpr Range kRanges[] = {{"priority1", 0, 255},         {"priority2", 0, 255},
                             {"localClass", 0, 255},        {"clockClass", 0, 255},
                             {"logSyncInterval", -128, 127}, {"logAnnounceInterval", -128, 127}};

bool inRange(const std::string& key, const cJSON* value) {
    for (const Range& range : kRanges)
        if (key == range.key) return cJSON_IsNumber(value) && value->valuedouble >= range.low && value->valuedouble <= range.high;
    return true;
}

bool readOnly(const cJSON* state, const std::string& key) {
    const cJSON* keys = cJSON_GetObjectItemCaseSensitive(state, "readOnlyKeys");
    // A state without readOnlyKeys has no read-only members.
    for (const cJSON* entry = keys ? keys->child : nullptr; entry; entry = entry->next)
        if (key == entry->valuestring) return true;
    return false;
}

// A PUT body has the shape {"version":1,"data":{...}}.
bool wellFormed(const cJSON* request) {
    const cJSON* version = cJSON_GetObjectItemCaseSensitive(request, "version");
    // version must be the number 1; "1" as text, or 2, fails.
    return cJSON_IsObject(request) && cJSON_IsNumber(version) && version->valuedouble == 1 &&
           cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(request, "data"));
}

// PUT D/T/A: stores the text converted to the stored member's JSON type.
Answer write(cJSON* state, const std::string& name, const std::string& key, const std::string& body) {
    // The checks run in order (reference, member, body shape, text value, read-only, conversion,
    // range) and the first that fails decides the answer; an unknown member gives 404 even with a
    // malformed body.
    cJSON* reference = cJSON_GetObjectItemCaseSensitive(references(state), name.c_str());
    if (!reference) return failure(404, "Unknown time reference", name);
    const cJSON* stored = cJSON_GetObjectItemCaseSensitive(reference, key.c_str());
    if (!stored) return failure(404, "Unknown attribute", name + "/" + key);
    const Json request = parseJson(body);
    if (!wellFormed(request.get())) return failure(400, "Malformed request body", body);
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(request.get(), "data"), key.c_str());
    // The new value must arrive as a JSON string even for numbers and Booleans, as in
    // {"version":1,"data":{"priority1":"128"}}.
    if (!cJSON_IsString(value)) return failure(400, "The body holds no text for the attribute", body);
    if (readOnly(state, key)) return failure(400, "Read-only attribute", key);
    Json converted = convertText(stored, value->valuestring);
    if (!converted) return failure(400, "Value does not fit the attribute", key + " = " + value->valuestring);
    if (!inRange(key, converted.get())) return failure(400, "Value out of range", key + " = " + value->valuestring);
    // The state changes only after every check has passed; the answer reads the stored member
    // again, so it echoes the converted value, and "0" written to a Boolean member answers false.
    cJSON_ReplaceItemInObjectCaseSensitive(reference, key.c_str(), converted.release());
    return dataAnswer(key, cJSON_GetObjectItemCaseSensitive(reference, key.c_str()));
}

Answer persist(const cJSON* state, const std::string& statePath) {
    try {
        // A failed save becomes a 500 with the exception's text; the state in memory stays as it
        // is.
        saveState(statePath, state);
    } catch (const std::exception& e) {
        return failure(500, "Could not write the state file", e.what());
    }
    return dataAnswer(Json(cJSON_CreateObject()));
}

// The decoded path segments after "/tiktalwebs/"; false with a failure when one is malformed.
bool pathNames(const std::string& path, std::vector<std::string>& names, Answer& fault) {
    // Skips the prefix and its '/'; a trailing slash yields an empty last name, so prefix + "/D/"
    // gives {"D", ""}.
    for (const std::string& raw : split(path.substr(kServicePrefix.size() + 1), '/')) {
        names.emplace_back();
        if (!percentDecode(raw, names.back())) {
            fault = failure(400, "Malformed percent-encoding", raw);
            return false;
        }
    }
    return true;
}

}  // namespace

Answer answer(cJSON* state, const std::string& statePath, const ServiceRequest& request) {
    const std::string& path = request.path;
    // The second test refuses prefix + "/" alone, which would split into a single empty name.
    if (path.compare(0, kServicePrefix.size() + 1, kServicePrefix + "/") != 0 || path.size() == kServicePrefix.size() + 1)
        return failure(404, "Unknown resource", path);
    std::vector<std::string> names;
    Answer fault;
    if (!pathNames(path, names, fault)) return fault;
    const bool get = request.method == "GET", put = request.method == "PUT";
    // A GET of "devices" alone is answered before the device check; any other first name must
    // equal the state's device.
    if (names.size() == 1 && names[0] == "devices" && get) return deviceList(state);
    if (names[0] != text(state, "device")) return failure(404, "Unknown device", names[0]);
    // More than three names gives 404 rather than 405, whatever the method.
    if (names.size() > 3) return failure(404, "Unknown resource", path);
    if (names.size() == 1 && get) return serviceAttributes(state, request.query);
    // Only a PUT saves; a GET of D/persist reaches timeReference and looks up a reference named
    // persist.
    if (names.size() == 2 && put && names[1] == "persist") return persist(state, statePath);
    if (names.size() == 2 && get) return timeReference(state, names[1]);
    if (names.size() == 3 && get) return member(state, names[1], names[2]);
    if (names.size() == 3 && put) return write(state, names[1], names[2], request.body);
    // Any other pairing of method and shape, such as PUT D or DELETE D/T, ends here with 405.
    return failure(405, "Method not allowed", request.method + " " + path);
}

}  // namespace timeservice
