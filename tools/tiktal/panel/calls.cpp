/*
 * Captures standard error through a pipe: a reader thread passes every line on to the saved
 * original descriptor and, between begin() and end(), keeps a copy for the current call. end()
 * writes a numbered mark line into the same pipe and waits for the reader to take it. The pipe
 * delivers lines in order, so every line written before the mark is collected by then. CallLog
 * keeps these calls with their trace lines for the panel's JSON.
 */
#include "calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "support/casefold.h"

namespace panel {
namespace {

// A line the panel writes after a call: when the reader takes it, every line of the call is in.
const std::string kMark = "\x1etiktal-panel-mark ";
// Longer lines are cut into pieces of this size: 70000 bytes without a newline give one line of
// 65536 bytes and leave 4464 pending.
constexpr std::size_t kMaxLine = 64 * 1024;
// Lines past this count in one call are still passed on, but not kept.
constexpr std::size_t kMaxLinesPerCall = 1000;

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // standard error is gone: the line is dropped
        done += static_cast<std::size_t>(written);
    }
}

// The line as JSON can carry it: bytes of malformed UTF-8 become "?".
std::string printable(std::string line) {
    // One invalid sequence turns every byte at or above 0x80 into "?", including those of valid
    // characters on the same line.
    if (support::isValidUtf8(line)) return line;
    for (char& c : line)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return line;
}

}  // namespace

StderrCapture::StderrCapture() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
    // The original is kept on descriptor 3 or above, close-on-exec, so the reader can write to it
    // and the destructor can restore it.
    original_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (original_ < 0 || dup2(ends[1], STDERR_FILENO) < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        if (original_ >= 0) ::close(original_);
        // errno is saved across the closes, so fail() reports the error of fcntl or dup2 and not
        // that of close.
        errno = error;
        fail("dup2");
    }
    ::close(ends[1]);
    readEnd_ = ends[0];
    reader_ = std::thread([this] { readLines(); });
}

StderrCapture::~StderrCapture() {
    dup2(original_, STDERR_FILENO);  // closes the pipe's last writing end: the reader sees its end
    reader_.join();
    ::close(readEnd_);
    ::close(original_);
}

void StderrCapture::readLines() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(readEnd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        // Takes each complete line and any pending run of kMaxLine bytes that has no newline; the
        // newline itself is dropped.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos || pending.size() >= kMaxLine;) {
            end = std::min(end, kMaxLine);
            take(pending.substr(0, end));
            pending.erase(0, end + (end < pending.size() && pending[end] == '\n' ? 1 : 0));
        }
    }
    // At the end of the pipe, text after the last newline is taken as one more line.
    if (!pending.empty()) take(pending);
}

void StderrCapture::take(const std::string& line) {
    // Mark lines are neither passed on nor kept; they only move seen_ forward and wake end().
    if (line.compare(0, kMark.size(), kMark) == 0) {
        const std::lock_guard<std::mutex> hold(mutex_);
        seen_ = std::stoull(line.substr(kMark.size()));
        marked_.notify_all();
        return;
    }
    // The line is passed on outside the mutex, so a slow original descriptor does not hold up
    // begin() or end().
    writeAll(original_, line + "\n");
    const std::lock_guard<std::mutex> hold(mutex_);
    if (collecting_ && lines_.size() < kMaxLinesPerCall) lines_.push_back(printable(line));
}

void StderrCapture::begin() {
    const std::lock_guard<std::mutex> hold(mutex_);
    lines_.clear();
    collecting_ = true;
}

std::vector<std::string> StderrCapture::end() {
    std::unique_lock<std::mutex> hold(mutex_);
    const std::uint64_t mark = ++marks_;
    // The mark is written without the mutex: with a full pipe, the write would block while the
    // reader waits in take() for the mutex.
    hold.unlock();
    writeAll(STDERR_FILENO, kMark + std::to_string(mark) + "\n");
    hold.lock();
    // Bounded, so that a reader that cannot keep up costs a call its lines, not the panel.
    marked_.wait_for(hold, std::chrono::seconds(2), [&] { return seen_ >= mark; });
    collecting_ = false;
    // After a timeout, lines of this call that arrive later are still passed on but not kept,
    // because collecting_ is false. begin() clears the moved-from vector.
    return std::move(lines_);
}

void CallLog::add(Call call) {
    calls_.push_back(std::move(call));
    // The oldest call is dropped once there are more than kMaxCalls, so the log holds at most 200.
    if (calls_.size() > kMaxCalls) calls_.pop_front();
}

cli::Json CallLog::json() const {
    cli::Json array(cJSON_CreateArray());
    for (const Call& call : calls_) {
        cJSON* entry = cJSON_CreateObject();
        // Each entry joins the array before it is filled, so the array owns it.
        cJSON_AddItemToArray(array.get(), entry);
        cJSON_AddStringToObject(entry, "call", call.function.c_str());
        cJSON_AddStringToObject(entry, "arguments", call.arguments.c_str());
        cJSON_AddNumberToObject(entry, "status", call.status);
        cJSON* trace = cJSON_AddArrayToObject(entry, "trace");
        for (const std::string& line : call.trace) cJSON_AddItemToArray(trace, cJSON_CreateString(line.c_str()));
    }
    return array;
}

}  // namespace panel
