/*
 * Parses and prints whole JSON texts with cJSON. parseJson accepts only whitespace after the
 * value, and printJson copies cJSON's compact output into a std::string.
 */
#include "json.h"

#include <new>

namespace timed {

Json parseJson(const std::string& text) {
    const char* end = nullptr;
    Json json(cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, false));
    if (!json) return json;
    const char* stop = text.data() + text.size();
    while (end < stop && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
    // Example: "{} x" parses "{}" but leaves "x", so the result is null.
    if (end != stop) json.reset();
    return json;
}

std::string printJson(const cJSON* item) {
    char* printed = cJSON_PrintUnformatted(item);
    if (!printed) throw std::bad_alloc();
    std::string text(printed);
    cJSON_free(printed);
    return text;
}

}  // namespace timed
