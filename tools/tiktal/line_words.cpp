/*
 * Splits a session line into words with shell-like quoting: splitWords walks the bytes, ends a
 * word at each unquoted space or tab, and passes each quote to a step that appends its contents
 * and returns the closing position, so the loop resumes after it. A quote starts a word too, so ""
 * gives an empty word.
 */
#include "line_words.h"

#include "errors.h"

namespace cli {
namespace {

// Appends the text of a double-quoted part that starts at `i`; the position of its closing quote.
std::size_t doubleQuoted(std::string_view line, std::size_t i, std::string& word) {
    for (; i < line.size(); ++i) {
        if (line[i] == '"') return i;
        if (line[i] == '\\' && i + 1 < line.size() && std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos)
            ++i;
        word += line[i];
    }
    throw UsageError("a \" quote is not closed");
}

}  // namespace

std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        // A # inside a word is kept, so a#b is one word.
        if (c == '#' && !inWord) break;
        inWord = true;
        if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos) throw UsageError("a ' quote is not closed");
            word.append(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            i = doubleQuoted(line, i + 1, word);
        } else if (c == '\\') {
            if (++i == line.size()) throw UsageError("a backslash ends the line");
            word += line[i];
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

}  // namespace cli
