// The calls the panel made, with the lines the library wrote on standard error during each: the
// panel's standard error is a pipe that a reader thread passes on to the original one.
#pragma once

#include <tiktal/tiktal.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output.h"

namespace panel {

class StderrCapture {
public:
    // Throws std::system_error.
    StderrCapture();
    // Restores standard error and waits for the reader.
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines written from begin() to end(); one caller at a time.
    void begin();
    std::vector<std::string> end();

private:
    void readLines();
    void take(const std::string& line);

    int original_ = -1;
    int readEnd_ = -1;
    std::mutex mutex_;
    std::condition_variable marked_;
    bool collecting_ = false;
    std::uint64_t marks_ = 0;  // marks written
    std::uint64_t seen_ = 0;   // the last mark the reader took
    std::vector<std::string> lines_;
    std::thread reader_;
};

struct Call {
    std::string function;
    std::string arguments;
    ViStatus status = 0;
    std::vector<std::string> trace;
};

// The last kMaxCalls calls, oldest first.
class CallLog {
public:
    static constexpr std::size_t kMaxCalls = 200;
    void add(Call call);
    cli::Json json() const;

private:
    std::deque<Call> calls_;
};

}  // namespace panel
