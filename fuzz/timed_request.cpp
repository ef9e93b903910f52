// Requests to tiktal-timed's protocol: "METHOD PATH\nATTRIBUTE\nBODY". Every request is answered
// with a JSON object, {"data": ...} or the error envelope, never a crash. The one time reference
// is disabled, so nothing asks a ptp4l instance; writes that would start one, and persist, which
// writes the file, are left out.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "property.h"
#include "protocol.h"

namespace {

timed::TimeService& service() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/fuzz-timed-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    static timed::Supervisor supervisor({"/bin/false", folder});
    static timed::TimeService instance(
        timed::parseSettings(R"({"timeReferences": [{"name": "PTP1", "type": "IEEE 1588-2008", "interface": "lo",
                                 "enabled": false, "ptp4l": {"priority1": 200}}]})"),
        folder + "/timed.json", supervisor);
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(tiktalfuzz::bytes(data, size));
    const std::size_t space = text.find(' '), line = text.find('\n', space == std::string::npos ? 0 : space);
    if (space == std::string::npos || line == std::string::npos) return 0;
    timed::Request request;
    request.method = text.substr(0, space);
    request.path = timed::kServicePrefix + text.substr(space + 1, line - space - 1);
    const std::size_t second = text.find('\n', line + 1);
    request.hasAttribute = second != std::string::npos;
    request.attribute = text.substr(line + 1, request.hasAttribute ? second - line - 1 : std::string::npos);
    request.body = request.hasAttribute ? text.substr(second + 1) : std::string();
    if (request.path.find("isEnabled") != std::string::npos || request.path.find("persist") != std::string::npos)
        return 0;
    const timed::Answer answer = timed::answer(service(), request);
    tiktalfuzz::require(cJSON_IsObject(answer.body.get()), "every answer is a JSON object");
    tiktalfuzz::require(answer.status >= 200 && answer.status < 600, "an HTTP status");
    return 0;
}
