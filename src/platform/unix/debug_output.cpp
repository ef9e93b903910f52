// The debug output (standard error), the failure channel, and the fatal end of the process.
#include "platform/platform.h"
#include "platform/unix/unix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

// One write(2) per line where the kernel allows: it does not split a pipe write of up to PIPE_BUF
// bytes, and trace lines are shorter than that; an O_APPEND file takes each write whole.
void writeWhole(int descriptor, const char* line, std::size_t length) noexcept {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, line, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        line += written;
        length -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void writeDebugOutput(const char* line, std::size_t length) noexcept { writeWhole(STDERR_FILENO, line, length); }

std::string failureChannel() {
    const char* value = std::getenv("TIKTAL_DEBUG");
    return value ? value : "";
}

bool isFilePath(const std::string& channel) noexcept { return !channel.empty() && channel[0] == '/'; }

void appendLine(const std::string& path, const char* line, std::size_t length) noexcept {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (descriptor < 0) return;
    writeWhole(descriptor, line, length);
    ::close(descriptor);
}

std::uint64_t currentThreadId() noexcept { return static_cast<std::uint64_t>(::gettid()); }

void fatalError(const std::string& text) noexcept {
    const std::string line = "Fatal Error: " + text + "\n";
    writeDebugOutput(line.data(), line.size());
    ::_exit(1);
}

}  // namespace platform
