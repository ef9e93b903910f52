// Requests to the panel's JSON interface: "PATH\nBODY" on a call-tracing session. A body is taken
// only as one JSON object in UTF-8; every request is answered with a JSON object that says whether
// it succeeded and an HTTP status that fits, never a crash.
#include <string>

#include "api.h"
#include "property.h"

namespace {

panel::PanelState& state() {
    static panel::PanelState instance("SyncTestInternal___", false, nullptr);
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(tiktalfuzz::bytes(data, size));
    const std::size_t line = text.find('\n');
    if (line == std::string::npos || !panel::isPostPath(text.substr(0, line))) return 0;
    cli::Json body;
    try {
        body = panel::parseBody("application/json", text.substr(line + 1));
    } catch (const cli::UsageError&) {
        return 0;
    }
    tiktalfuzz::require(cJSON_IsObject(body.get()), "a body taken is an object");
    const panel::Answer answer = panel::postAnswer(state(), text.substr(0, line), body.get());
    const cJSON* ok = cJSON_GetObjectItemCaseSensitive(answer.body.get(), "ok");
    tiktalfuzz::require(cJSON_IsBool(ok), "every answer says whether it succeeded");
    tiktalfuzz::require(answer.status == 200 || answer.status == 400 || answer.status == 403,
                        "an answer is 200, or a refusal");
    tiktalfuzz::require(cJSON_IsTrue(ok) == (answer.status == 200 && !cJSON_GetObjectItem(answer.body.get(), "status")),
                        "success only as 200 without a status");
    return 0;
}
