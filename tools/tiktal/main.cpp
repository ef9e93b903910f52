// tiktal: a command-line front end over the C interface of libtiktal.
//
// Exit status: 0 success, 1 a call of the library returned a status other than 0, 2 a usage error.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "output.h"

namespace {

using namespace cli;

// Printed after a usage error as a pointer to the help.
const std::string kHint = "Run with --help for more information.";

// Footer of the session subcommand's help, followed by kExitStatus.
const std::string kSessionHelp =
    "Reads subcommands from standard input, one a line, each as on the command line but without the\n"
    "resource: get, set, refs, time, persist, devices, route, unroute, reset, status (\"help\" lists\n"
    "them). \"quit\" or \"exit\" ends the session; empty lines and # comments are skipped. Words are\n"
    "split as a shell splits them ('...', \"...\", backslash), without expansions; a line holds at most\n"
    "65536 bytes of UTF-8. Routes last until the session ends.\n"
    "At a terminal it prompts with \"tiktal> \" and goes on after a failing line. From a pipe or a file\n"
    "a failing line ends the session, as \"sh -e\" does: the session is closed and the exit status is\n"
    "that line's. The end of the input closes the session; exit status 0.\n\n";

// The session's flags write into the same Options as the top-level --json and --verbose, so either
// place turns them on.
void addSessionOptions(CLI::App* session, Options& options) {
    session->add_option("RESOURCE", options.resource,
                        "SyncTestInternal___, sync://HOST[:PORT]/DEVICE, a local device's alias or PXI resource name")
        ->required();
    session->add_flag("--json", options.json, "Every line's result as JSON, as if each line had --json");
    session->add_flag("--verbose", options.verbose, "Every line as if it had --verbose");
    session->footer(kSessionHelp + kExitStatus);
}

#ifdef TIKTAL_PANEL
// Footer of the panel subcommand's help, followed by kExitStatus.
const std::string kPanelHelp =
    "Opens one session and serves its soft front panel to a browser: a page and a JSON interface\n"
    "over HTTP, by default on a free port of 127.0.0.1. Prints \"panel at http://ADDRESS:PORT/?token=TOKEN\"\n"
    "once it accepts connections; every request needs the token. SIGINT (Ctrl+C) or SIGTERM stop it:\n"
    "the session is closed, which removes the routes made from the panel; exit status 0. A port in use\n"
    "fails with exit status 1.\n\n";

// Returns the subcommand so that main can check whether it was the one parsed.
CLI::App* addPanel(CLI::App& app, Options& options) {
    CLI::App* panel = app.add_subcommand("panel", "Serve a soft front panel of one session to a browser");
    panel->add_option("RESOURCE", options.resource,
                      "SyncTestInternal___, sync://HOST[:PORT]/DEVICE, a local device's alias or PXI resource name")
        ->required();
    panel->add_option("--listen", options.listen,
                      "ADDRESS:PORT ([IPv6]:PORT) to listen on; 127.0.0.1:0 (a free port) by default. Another "
                      "address than loopback lets other hosts in");
    panel->add_flag("--verbose", options.verbose, "After a failure to start, print the library's details of it");
    panel->footer(kPanelHelp + kExitStatus);
    return panel;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool version = false;
    CLI::App app("Opens sessions of the tiktal driver library and calls it through its C interface.", "tiktal");
    // Zero subcommands must parse so that --version alone is accepted; the check after parsing
    // requires exactly one of the two.
    app.require_subcommand(0, 1);
    app.footer(kExitStatus);
    app.add_flag("--version", version, "Print the versions of the command and of the library it loaded");
    app.add_flag("--json", options.json, "Results and failures as JSON (also before a subcommand)");
    app.add_flag("--verbose", options.verbose, "After a failure, print the library's details of it");

    // The ordinary subcommands are registered here, and run gets their handles back for dispatch.
    const Subcommands subcommands = addSubcommands(app, options, false);
    CLI::App* session = app.add_subcommand("session", "Run subcommands read from standard input on one session");
    addSessionOptions(session, options);
#ifdef TIKTAL_PANEL
    CLI::App* panel = addPanel(app, options);
#endif

    // When parse returns a value, the run ends with it as the exit status; otherwise dispatch
    // follows.
    if (const auto done = parse(app, std::vector<std::string>(argv + 1, argv + argc), kHint)) return *done;
    const bool subcommand = !app.get_subcommands().empty();
    // Both true means --version came with a subcommand; both false means neither was given. Either
    // way it is a usage error.
    if (version == subcommand) {
        reportUsageError(version ? "--version takes no subcommand" : "a subcommand is required", options.json, kHint);
        return kUsage;
    }
    // The lambda returns 0, so a successful version print exits 0, and guarded gives the exit
    // status for a failure.
    if (version)
        return guarded(options, [&] {
            versionCommand(options);
            return 0;
        });
    // Session and panel are dispatched here by their handles; every other subcommand goes through
    // run.
    if (session->parsed()) return guarded(options, [&] { return sessionCommand(options); });
#ifdef TIKTAL_PANEL
    if (panel->parsed()) return guarded(options, [&] { return panelCommand(options); });
#endif
    return run(subcommands, options);
}
