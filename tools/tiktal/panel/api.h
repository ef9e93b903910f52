// The panel's JSON interface: each request's answer, given its parsed body.
#pragma once

#include <string>

#include "output.h"
#include "state.h"

namespace panel {

struct Answer {
    int status = 200;
    cli::Json body;
};

// {"ok": false[, "usage": true], "message"}: a request refused before any call.
Answer refusal(int status, const std::string& message, bool usage = false);

// The body of a POST with its Content-Type: one JSON object in UTF-8, or a cli::UsageError.
cli::Json parseBody(const std::string& contentType, const std::string& body);

bool isGetPath(const std::string& path);
bool isPostPath(const std::string& path);

// GET /api/session and GET /api/state.
Answer sessionAnswer(PanelState& state);
Answer stateAnswer(PanelState& state);
// A POST of `path` with its body, an object. Refused on a read-only panel.
Answer postAnswer(PanelState& state, const std::string& path, const cJSON* body);

// Helpers of the answers (state.cpp): a value as {"value"[, "name"]}, and a read of one attribute.
cJSON* valueJson(const cli::Attribute& attribute, const cli::Value& value);
cli::Value readAttribute(PanelState& state, const cli::Attribute& attribute, const char* item);
// The answers of /api/state, by kind.
cli::Json syncState(PanelState& state);
cli::Json moduleState(PanelState& state);

}  // namespace panel
