// The words of a line of `tiktal session`. The input is one line.
//
// A line is either refused with a usage error or split; the words, each quoted back in single
// quotes (a ' as '\''), joined by spaces, split into the same words again; a line without quotes,
// backslashes or # splits as blanks split it.
#include <string>
#include <vector>

#include "errors.h"
#include "line_words.h"
#include "property.h"

namespace {

using tiktalfuzz::require;

std::string quoted(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += line.empty() ? "'" : " '";
        for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

std::vector<std::string> blankSeparated(std::string_view line) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start < line.size();) {
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        if (end > start) words.emplace_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line = tiktalfuzz::bytes(data, size);
    std::vector<std::string> words;
    try {
        words = cli::splitWords(line);
    } catch (const cli::UsageError&) {
        return 0;
    }
    require(cli::splitWords(quoted(words)) == words, "quoted words split into the same words");
    if (line.find_first_of("'\"\\#") == std::string_view::npos)
        require(words == blankSeparated(line), "a plain line splits at its blanks");
    return 0;
}
