// The subcommands. Each prints its result on standard output and throws UsageError or StatusError.
#pragma once

#include <string>

namespace cli {

class Session;

struct Options {
    std::string resource;
    std::string attribute;
    std::string value;
    std::string item;  // time-reference name; "" when --item is absent
    bool hasItem = false;
    std::string type;  // --type, or ""
    std::string code;  // status code of `status`
    bool reset = false;
    bool json = false;
    bool verbose = false;  // --verbose: the library's details of a failure
    std::string sessionKind;  // attributes --session-kind, or "" for every kind
    // route and unroute
    std::string source;
    std::string destination;
    bool clock = false;
    bool invert = false;
    std::string syncClock;  // --sync-clock, or "" (the default synchronization)
    bool hold = false;      // route --hold
    std::string listen = "127.0.0.1:0";  // panel --listen
    // The session of `tiktal session` that every line uses; null when the subcommand opens its own.
    Session* shared = nullptr;
};

void openCommand(const Options& options);
void getCommand(const Options& options);
void setCommand(const Options& options);
void refsCommand(const Options& options);
void timeCommand(const Options& options);
void persistCommand(const Options& options);
void statusCommand(const Options& options);

// `tiktal attributes` (attributes_command.cpp).
void attributesCommand(const Options& options);

// Local devices (local_commands.cpp).
void devicesCommand(const Options& options);
void routeCommand(const Options& options);
void unrouteCommand(const Options& options);
void resetCommand(const Options& options);

// `tiktal session` (session_command.cpp): the lines of standard input on one session; the exit status.
int sessionCommand(const Options& options);

// `tiktal panel` (panel_command.cpp): serves the panel until interrupted; the exit status.
int panelCommand(const Options& options);

// `tiktal --version` (version.cpp).
void versionCommand(const Options& options);

}  // namespace cli
