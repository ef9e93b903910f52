// What the command prints: aligned text for people, JSON (cJSON) with --json.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include <tiktal/tiktal.h>

#include "attributes.h"

namespace cli {

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

using Row = std::vector<std::string>;

// Rows in columns two spaces apart, each as wide as its widest cell; the last column is not padded.
void printTable(const std::vector<Row>& rows);
// The JSON text on standard output, formatted.
void printJson(const cJSON* json);

cJSON* jsonValue(const Value& value);
// {"name", "members": [{"name", "value"}, ...]}, or null for an attribute without one.
cJSON* enumerationJson(const EnumerationInfo& enumeration);
// A text member, or null for an absent one.
cJSON* jsonText(const std::string* text);

std::string statusHex(ViStatus status);
// The message of tiktal_error_message; `result`, if given, receives that call's own status.
std::string statusMessage(ViStatus status, ViStatus* result = nullptr);
// The status as an object {["function",] "status", "statusHex", "message"}.
Json statusJson(ViStatus status, const std::string* function = nullptr);

// The failure of a call on standard error: one line of text, or one JSON object with --json
// {"function", "status", "statusHex", "message", "usage": false}. `details`, an array of the
// library's failure records (--verbose), follows as lines of text or as the member "details".
void reportStatusError(const std::string& function, ViStatus status, bool json, Json details = nullptr);

// A usage error on standard error: "tiktal: MESSAGE" and the hint, or the object of a status
// error with null function and status and "usage": true.
void reportUsageError(const std::string& message, bool json, const std::string& hint = "");

// seconds and nanoseconds after the Unix epoch as ISO 8601 UTC text with nanoseconds.
std::string isoUtc(ViUInt32 seconds, ViUInt32 nanoseconds);

}  // namespace cli
