// The words of one line of `tiktal session`, split as a POSIX shell splits a command line, without
// its expansions: blanks (space, tab) separate words; '...' keeps every byte in it; "..." keeps
// every byte but the backslash of \" \\ \$ \`; a backslash elsewhere keeps the byte after it; an
// unquoted # at the start of a word begins a comment. A quoted empty text is a word ("").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Throws UsageError for an unterminated quote or a backslash at the end.
std::vector<std::string> splitWords(std::string_view line);

}  // namespace cli
