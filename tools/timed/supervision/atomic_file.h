// Whole files read with a bound and written so that a crash leaves either the old or the new file.
#pragma once

#include <cstddef>
#include <string>

namespace timed {

// The file's bytes; std::runtime_error when it cannot be read or is larger than `limit`.
std::string readFileBounded(const std::string& path, std::size_t limit);

// Writes `text` to a temporary file in the folder of `path`, flushes it to disk, renames it over
// `path` and flushes the folder. The file keeps the mode of the one it replaces (else `mode`).
// std::system_error on failure, with no temporary file left behind.
void writeFileAtomically(const std::string& path, const std::string& text, unsigned mode = 0644);

}  // namespace timed
