// tiktal session RESOURCE: one session for the subcommands read from standard input, a line each.
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "errors.h"
#include "line_words.h"
#include "session.h"
#include "support/casefold.h"
#include "system.h"

namespace cli {
namespace {

constexpr std::size_t kMaxLine = 64 * 1024;
constexpr int kQuit = -1;
const std::string kHint = "Type help for the subcommands.";

struct Line {
    bool end = false;  // the input ended before it
    bool tooLong = false;
    std::string text;  // without its end of line
};

// A line longer than kMaxLine bytes is read to its end, kept only in part.
Line readLine() {
    Line line;
    std::streambuf& input = *std::cin.rdbuf();
    bool any = false;
    for (int c; (c = input.sbumpc()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') break;
        if (line.text.size() == kMaxLine) line.tooLong = true;
        else line.text += static_cast<char>(c);
    }
    line.end = !any;
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    return line;
}

std::vector<std::string> words(const Line& line) {
    if (line.tooLong) throw UsageError("a line is longer than " + std::to_string(kMaxLine) + " bytes");
    if (line.text.find('\0') != std::string::npos) throw UsageError("a line holds a NUL byte");
    if (!support::isValidUtf8(line.text)) throw UsageError("a line is not valid UTF-8");
    return splitWords(line.text);
}

// One line's subcommand on the session; its exit status, or kQuit.
int runLine(const Line& line, Session& session, const Options& sessionOptions) {
    Options options;
    options.resource = sessionOptions.resource;
    options.json = sessionOptions.json;
    options.verbose = sessionOptions.verbose;
    options.shared = &session;
    std::vector<std::string> argv;
    if (const int status = guarded(options, [&] {
            argv = words(line);
            return 0;
        })) return status;
    if (argv.empty()) return 0;
    if (argv.size() == 1 && (argv[0] == "quit" || argv[0] == "exit")) return kQuit;
    CLI::App app("A subcommand on the session, as on the command line without the resource.", "");
    app.require_subcommand(1);
    app.footer("\"SUBCOMMAND --help\" shows its options; \"quit\" or \"exit\" ends the session; # begins a comment.");
    const Subcommands subcommands = addSubcommands(app, options, true);
    if (const auto done = parse(app, std::move(argv), kHint)) return *done;
    return run(subcommands, options);
}

}  // namespace

int sessionCommand(const Options& options) {
    Session session(options.resource, false);
    const bool terminal = inputIsTerminal();
    for (;;) {
        if (terminal) std::cout << "tiktal> " << std::flush;
        const Line line = readLine();
        if (line.end && terminal) std::cout << '\n';  // after the prompt
        if (line.end) break;
        const int status = runLine(line, session, options);
        if (status == kQuit) break;
        if (status != 0 && !terminal) return status;  // the session is closed on the way out
        std::cout.flush();
    }
    session.close();
    return 0;
}

}  // namespace cli
