#include "debug_channel.h"

#include <fstream>
#include <memory>

#include "platform/platform.h"
#include "system.h"

namespace cli {
namespace {

constexpr const char* kVariable = "TIKTAL_DEBUG";
constexpr std::uint64_t kMaxRead = 1 << 20;  // the records of one failure are far smaller

// The file the library writes to: the user's, or one of the command's own, removed at exit ("" where
// the command cannot choose the library's channel).
const std::string& channelPath() {
    struct Own {
        std::string path;
        ~Own() {
            if (!path.empty()) removeFile(path);
        }
    };
    static Own own;
    static const std::string path = [] {
        const std::string set = platform::failureChannel();
        if (platform::isFilePath(set)) return set;
        own.path = createPrivateFile();
        if (!own.path.empty()) setEnvironment(kVariable, own.path);
        return own.path;
    }();
    return path;
}

std::uint64_t sizeOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<std::uint64_t>(file.tellg()) : 0;
}

// The record of one line when this thread wrote it, without the thread.
cJSON* ownRecord(const std::string& line, unsigned long long thread) {
    Json parsed(cJSON_Parse(line.c_str()));
    cJSON* record = cJSON_GetObjectItem(parsed.get(), "tiktal_failure");
    const cJSON* writer = cJSON_GetObjectItem(record, "thread");
    if (!cJSON_IsNumber(writer) || static_cast<unsigned long long>(writer->valuedouble) != thread) return nullptr;
    cJSON_DeleteItemFromObject(record, "thread");
    return cJSON_DetachItemFromObject(parsed.get(), "tiktal_failure");
}

}  // namespace

FailureLog::FailureLog() : path_(channelPath()), start_(sizeOf(path_)) {}

Json FailureLog::failures() const {
    Json records(cJSON_CreateArray());
    std::ifstream file(path_, std::ios::binary);
    if (path_.empty() || !file.seekg(static_cast<std::streamoff>(start_))) return records;
    std::uint64_t read = 0;
    const unsigned long long thread = platform::currentThreadId();
    for (std::string line; read < kMaxRead && std::getline(file, line);) {
        read += line.size() + 1;
        if (cJSON* record = ownRecord(line, thread)) cJSON_AddItemToArray(records.get(), record);
    }
    return records;
}

}  // namespace cli
