#include "errors/failure_channel.h"

#include <string>

#include "platform/platform.h"

namespace zrerr {

// {"tiktal_failure":{"status":S,"thread":T,"details":{...}}}: the thread lets a reader of a shared
// file keep its own failures.
void tellFailure(const ExceptionBase& failure, std::int32_t status) noexcept {
    try {
        const std::string channel = platform::failureChannel();
        if (channel.empty()) return;
        const char* details = failure.what();
        const std::string line = "{\"tiktal_failure\":{\"status\":" + std::to_string(status) +
                                 ",\"thread\":" + std::to_string(platform::currentThreadId()) +
                                 ",\"details\":" + (*details ? details : "{}") + "}}\n";
        if (platform::isFilePath(channel))
            platform::appendLine(channel, line.data(), line.size());
        else
            platform::writeDebugOutput(line.data(), line.size());
    } catch (...) {
        // No memory for the line: the failure's status still reaches the caller.
    }
}

}  // namespace zrerr
