// The subcommands on a CLI11 application, shared by the command line and the lines of `tiktal session`.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"

namespace cli {

constexpr int kFailedCall = 1;
constexpr int kUsage = 2;

extern const std::string kExitStatus;

using Run = void (*)(const Options&);

struct Subcommands {
    std::vector<std::pair<CLI::App*, Run>> list;
    std::vector<CLI::App*> withItem;  // get and set: --item given, even empty, sets Options::hasItem
};

// Adds the subcommands to `app`, bound to `options`. For the lines of a session they take no
// resource or device (the session's is used) and `open` is left out.
Subcommands addSubcommands(CLI::App& app, Options& options, bool inSession);

// Parses `words` (the arguments without the program's name). The exit status when that ends the
// command (help printed, or a usage error reported with `hint` after it), else nothing: the
// subcommand is to be run.
std::optional<int> parse(CLI::App& app, std::vector<std::string> words, const std::string& hint);

// Runs the subcommand that was parsed and reports its failure; the exit status.
int run(const Subcommands& subcommands, Options& options);

// Runs `work` and reports the failure it throws (UsageError, StatusError, any other exception); the
// exit status, `work`'s own when nothing was thrown.
int guarded(const Options& options, const std::function<int()>& work);

}  // namespace cli
