/*
 * Builds tiktal's CLI11 subcommands, parses a command's words and runs what was parsed.
 * addSubcommands binds every subcommand's options to one shared Options object. It returns each
 * subcommand paired with the function that carries it out, plus get and set for the --item check.
 * parse rewrites "help X", refuses an unknown subcommand by name, and turns CLI11's errors into
 * usage reports or printed help. run belongs after a parse that returned nothing: it calls each
 * parsed subcommand's function inside guarded, which maps thrown errors to exit status 2 or 1.
 */
#include "command_line.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <tuple>

#include "debug_channel.h"
#include "errors.h"
#include "output.h"

namespace cli {

const std::string kExitStatus =
    "Exit status: 0 success; 1 a library call returned a status other than 0, printed on stderr as\n"
    "\"tiktal: FUNCTION: 0xSTATUS MESSAGE\"; 2 a usage error (nothing was sent). With --json a failure\n"
    "is one JSON object on stderr: function, status, statusHex, message, usage (true for a usage error,\n"
    "whose function and status are null) and, with --verbose, details. JSON keys are camelCase.";

namespace {

const std::string kAttributeForms =
    "ATTRIBUTE is the constant name (TIKTAL_ATTR_1588_PRIORITY1), the name without TIKTAL_ATTR_\n"
    "(1588_PRIORITY1), the end of exactly one name after a \"_\" (GM_IP_ADDRESS), in any case, or a\n"
    "number (1150732, 0x118F0C); a number the command does not know needs --type. Attributes of a\n"
    "time reference need --item NAME; \"tiktal attributes\" lists them all.\n"
    "Values: an enumeration member prints as \"8 (SLAVE)\" and is set by its name in any case\n"
    "(MASTER_ONLY) or number; serial numbers and device identifiers print in hexadecimal\n"
    "(0x00C0FFEE, as \"tiktal devices\" has them); clock identities as XX:XX:XX:XX:XX:XX:XX:XX.\n"
    "Read-only attributes are refused before anything is sent.\n\n";

const std::string kDevicesHelp =
    "Columns: ALIAS; PRESENT (the device is found now); SIMULATED (its entry in the configuration\n"
    "file says it is simulated); PCI (bus:device.function); PXI (chassis/slot, - outside a chassis);\n"
    "DEVICE-ID and SERIAL (in hexadecimal, as get prints them); TOKEN (its key in the device list).\n\n";

// Every subcommand binds --json and --verbose to the same two Options fields, so guarded and the
// commands read one place for them whichever subcommand was parsed.
CLI::App* addCommand(CLI::App& app, Options& options, const char* name, const char* description) {
    CLI::App* command = app.add_subcommand(name, description);
    command->add_flag("--json", options.json, "Print the result as JSON; failures as a JSON object on stderr");
    command->add_flag("--verbose", options.verbose, "After a failure, print the library's details of it");
    return command;
}

void addResource(CLI::App* command, Options& options, bool inSession) {
    // In a session the session's own resource is used, so no RESOURCE positional is declared and
    // Options::resource is left as it was.
    if (inSession) return;
    command->add_option("RESOURCE", options.resource,
                        "SyncTestInternal___, sync://HOST[:PORT]/DEVICE, a local device's alias or PXI resource name")
        ->required();
}

void addDevice(CLI::App* command, Options& options, bool inSession, const char* description) {
    // Like addResource, but with the caller's description, for route, unroute and reset.
    if (!inSession) command->add_option("DEVICE", options.resource, description)->required();
}

void addAttribute(CLI::App* command, Options& options) {
    command->add_option("ATTRIBUTE", options.attribute, "Attribute: name, short name or number (see below)")->required();
    // footer() sets this subcommand's footer, so get and set show the attribute forms followed by
    // the exit statuses.
    command->footer(kAttributeForms + kExitStatus);
}

void addItemAndType(CLI::App* command, Options& options) {
    command->add_option("--item", options.item, "Time reference of the attribute (passed as terminalName)");
    command->add_option("--type", options.type, "Value type, in place of the attribute's own")
        ->check(CLI::IsMember({"string", "int32", "real64", "boolean"}, CLI::ignore_case));
}

void addRouting(CLI::App& app, Options& options, bool inSession, Subcommands& subcommands) {
    // Each row is name, description, Run; route's description depends on inSession because outside
    // a session the route lasts only as long as the command.
    const std::tuple<const char*, const char*, Run> routing[] = {
        {"route",
         inSession ? "Connect two terminals of the session's timing module (until the session ends or unroute)"
                   : "Connect two terminals of a timing module (removed as the command ends unless --hold)",
         routeCommand},
        {"unroute", "Disconnect two terminals of a timing module (AllConnected: every route at that end)",
         unrouteCommand},
    };
    for (const auto& [name, description, run] : routing) {
        CLI::App* command = addCommand(app, options, name, description);
        addDevice(command, options, inSession, "Alias or PXI resource name of the module");
        command->add_option("SRC", options.source, "Source terminal (PFI0, ClkIn, ...)")->required();
        command->add_option("DEST", options.destination, "Destination terminal (PXI_Trig0, PXI_Clk10, ...)")->required();
        command->add_flag("--clock", options.clock, "A clock route instead of a trigger route");
        // Comparing the Run pointer picks out route: only it gets --invert and --sync-clock. It
        // gets --hold only outside a session, where the route is otherwise removed as the command
        // ends.
        if (run == routeCommand) {
            command->add_flag("--invert", options.invert, "Invert the trigger");
            command->add_option("--sync-clock", options.syncClock, "Synchronization clock (\"\" or SyncClkAsync)");
            if (!inSession)
                command->add_flag("--hold", options.hold,
                                  "Keep the route until SIGINT (Ctrl+C) or SIGTERM, then remove it and exit 0");
        }
        // The order of the list is the order in which run() looks for parsed subcommands.
        subcommands.list.emplace_back(command, run);
    }
}

}  // namespace

Subcommands addSubcommands(CLI::App& app, Options& options, bool inSession) {
    Subcommands subcommands;
    // open is only for the command line; a session already has its own open.
    if (!inSession) {
        CLI::App* open = addCommand(app, options, "open", "Open a session, run its self test, close it");
        addResource(open, options, inSession);
        open->add_flag("--reset", options.reset, "Reset the device when opening");
        subcommands.list.emplace_back(open, openCommand);
    }

    CLI::App* get = addCommand(app, options, "get", "Read an attribute");
    addResource(get, options, inSession);
    addAttribute(get, options);
    addItemAndType(get, options);
    subcommands.list.emplace_back(get, getCommand);

    CLI::App* set = addCommand(app, options, "set", "Write an attribute");
    addResource(set, options, inSession);
    addAttribute(set, options);
    set->add_option("VALUE", options.value, "Decimal Int32, Real64, Boolean (true/false, 1/0, yes/no, on/off) or text")
        ->required();
    addItemAndType(set, options);
    subcommands.list.emplace_back(set, setCommand);
    // run() consults --item on these two only, the subcommands that declare it through
    // addItemAndType.
    subcommands.withItem = {get, set};

    // The subcommands that take nothing but the resource.
    const std::tuple<const char*, const char*, Run> resourceOnly[] = {
        {"refs", "List the time references with their state", refsCommand},
        {"time", "Read the current time (seconds since the Unix epoch)", timeCommand},
        {"persist", "Make the device store its configuration", persistCommand},
    };
    for (const auto& [name, description, run] : resourceOnly) {
        CLI::App* command = addCommand(app, options, name, description);
        addResource(command, options, inSession);
        subcommands.list.emplace_back(command, run);
    }

    CLI::App* devices = addCommand(app, options, "devices", "List the local devices: alias, presence, PCI and PXI location");
    devices->footer(kDevicesHelp + kExitStatus);
    subcommands.list.emplace_back(devices, devicesCommand);

    CLI::App* attributes = addCommand(app, options, "attributes",
                                      "List the attributes: type, access, enumeration and the sessions that have them");
    attributes->add_option("--session-kind", options.sessionKind, "Only those of sync://, local module or tracing sessions")
        ->check(CLI::IsMember({"sync", "module", "trace"}));
    subcommands.list.emplace_back(attributes, attributesCommand);

    addRouting(app, options, inSession, subcommands);

    CLI::App* reset = addCommand(app, options, "reset", "Reset a device");
    addDevice(reset, options, inSession, "Alias or PXI resource name");
    subcommands.list.emplace_back(reset, resetCommand);

    CLI::App* status = addCommand(app, options, "status", "Explain a status code");
    status->add_option("CODE", options.code, "Status in hex (0xBFFA4003) or decimal, signed or unsigned")->required();
    subcommands.list.emplace_back(status, statusCommand);

    // Answered by parse() as "SUBCOMMAND --help"; here to be listed.
    CLI::App* help = app.add_subcommand("help", "Describe a subcommand, as SUBCOMMAND --help does");
    // The positional is bound to no variable and help is not put in the list, so run() never
    // carries it out; parse() rewrites "help X" before CLI11 sees it.
    help->add_option("SUBCOMMAND", "The subcommand");
    return subcommands;
}

namespace {

// --json anywhere before "--": a usage error is reported as JSON even when parsing fails.
bool wantsJson(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        // Words after "--" are arguments, so a "--json" among them does not count.
        if (word == "--") break;
        if (word == "--json") return true;
    }
    return false;
}

// Any word that starts with '-', including a lone "-" and a negative number such as -5.
bool isOption(const std::string& word) { return word.rfind('-', 0) == 0; }

// "help [SUBCOMMAND]" as "[SUBCOMMAND] --help", after the global options too.
void helpAsOption(std::vector<std::string>& words) {
    // Rewrites only when the first non-option word is "help", no option follows it and at most one
    // word does. ["--json","help","get"] becomes ["--json","get","--help"] and ["help"] becomes
    // ["--help"], while "help get set" and "help get --json" are left to CLI11.
    const auto help = std::find_if_not(words.begin(), words.end(), isOption);
    if (help == words.end() || *help != "help" || std::count_if(help, words.end(), isOption) > 0 ||
        words.end() - help > 2)
        return;
    words.erase(help);
    // Appending puts --help after the subcommand's name, so CLI11 hands it to that subcommand and
    // prints that subcommand's help.
    words.push_back("--help");
}

}  // namespace

std::optional<int> parse(CLI::App& app, std::vector<std::string> words, const std::string& hint) {
    const bool json = wantsJson(words);
    helpAsOption(words);
    // The global options are flags: the first other word names the subcommand. CLI11 would only
    // say that a subcommand is required.
    const auto first = std::find_if_not(words.begin(), words.end(), isOption);
    // For "tiktal gett x" first is "gett" and no subcommand's name matches, so the command ends
    // with exit status 2 before CLI11 parses anything. With no non-option word at all, CLI11
    // decides.
    if (first != words.end() && app.get_subcommands([&](CLI::App* command) { return command->check_name(*first); }).empty()) {
        reportUsageError("unknown subcommand \"" + *first + "\"", json, hint);
        return kUsage;
    }
    // CLI11's vector form of parse consumes its arguments from the back, so it is given them
    // reversed.
    std::reverse(words.begin(), words.end());
    try {
        app.parse(std::move(words));
    } catch (const CLI::ParseError& error) {
        // Exit code 0 marks a help request: app.exit prints the help, and its 0 becomes the
        // command's exit status.
        if (error.get_exit_code() == 0) return app.exit(error);  // --help
        reportUsageError(error.what(), json, hint);
        return kUsage;
    }
    return std::nullopt;
}

int guarded(const Options& options, const std::function<int()>& work) {
    std::optional<FailureLog> log;
    // Created before work runs, so the log's start is the failure file's size before any library
    // call, and only records appended after it are reported.
    if (options.verbose) log.emplace();
    try {
        return work();
    } catch (const UsageError& error) {
        reportUsageError(error.what(), options.json);
        return kUsage;
    } catch (const StatusError& error) {
        reportStatusError(error.function, error.status, options.json, log ? log->failures() : Json());
        return kFailedCall;
    } catch (const std::exception& error) {  // out of memory, or output that cannot be written
        std::cout.flush();
        // Reported as plain text even with --json, with exit status 1.
        std::cerr << "tiktal: " << error.what() << std::endl;
        return kFailedCall;
    }
}

int run(const Subcommands& subcommands, Options& options) {
    // An --item given with an empty value still counts, so getCommand and setCommand then pass ""
    // as the item rather than VI_NULL; the OR keeps an earlier true.
    for (CLI::App* command : subcommands.withItem) options.hasItem = options.hasItem || command->count("--item") > 0;
    return guarded(options, [&] {
        // Every subcommand CLI11 marked parsed runs, in list order. The first exception stops the
        // loop and guarded reports it; otherwise the status is 0.
        for (const auto& [command, run] : subcommands.list)
            if (command->parsed()) run(options);
        return 0;
    });
}

}  // namespace cli
