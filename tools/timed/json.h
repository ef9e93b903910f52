// cJSON items owned by unique pointers, and the whole-text parse and compact print the daemon uses.
#pragma once

#include <cjson/cJSON.h>

#include <memory>
#include <string>

namespace timed {

struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Null unless the whole text is one JSON value (whitespace around it allowed).
Json parseJson(const std::string& text);
std::string printJson(const cJSON* item);

}  // namespace timed
