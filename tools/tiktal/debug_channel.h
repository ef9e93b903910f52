// The library's failure records for --verbose. The library appends one JSON line per failure to
// the file that TIKTAL_DEBUG names; the command points the variable at a private temporary file
// (removed at exit) unless the user already set it to a path, and reads back this thread's lines.
#pragma once

#include <cstdint>
#include <string>

#include "output.h"

namespace cli {

class FailureLog {
public:
    // Sets the variable up on first use, and marks where the records of this use start.
    FailureLog();
    // The records {"status", "details"} written by this thread since then, as an array.
    Json failures() const;

private:
    std::string path_;
    std::uint64_t start_ = 0;
};

}  // namespace cli
