/*
 * Builds the text of one reference's ptp4l configuration file and the paths of that file and its
 * two sockets, all inside the run directory and named after the reference. instanceConfig writes
 * the daemon's own keys, then the gPTP defaults, then the reference's settings, and ends with the
 * interface section, so the order of these steps decides which value each key gets.
 */
#include "instance_config.h"

#include <utility>
#include <vector>

#include "settings_checks.h"

namespace timed {
namespace {

// The 802.1AS profile as linuxptp ships it (configs/gPTP.cfg).
const std::vector<std::pair<std::string, std::string>> kGptp = {
    {"gmCapable", "1"},
    {"priority1", "248"},
    {"priority2", "248"},
    {"logAnnounceInterval", "0"},
    {"logSyncInterval", "-3"},
    {"syncReceiptTimeout", "3"},
    {"neighborPropDelayThresh", "800"},
    {"min_neighbor_prop_delay", "-20000000"},
    {"assume_two_step", "1"},
    {"path_trace_enabled", "1"},
    {"follow_up_info", "1"},
    {"transportSpecific", "0x1"},
    {"ptp_dst_mac", "01:80:C2:00:00:0E"},
    {"network_transport", "L2"},
    {"delay_mechanism", "P2P"},
};

// For example, line("verbose", "1") gives "verbose 1\n"; each call ends its own line, so a value
// must not hold a newline of its own.
std::string line(const std::string& key, const std::string& value) { return key + " " + value + "\n"; }

}  // namespace

std::string instanceConfigPath(const std::string& runDirectory, const std::string& name) {
    return runDirectory + "/" + name + ".cfg";
}

std::string instanceServerSocket(const std::string& runDirectory, const std::string& name) {
    return runDirectory + "/" + name + ".ptp4l.sock";
}

std::string instanceClientSocket(const std::string& runDirectory, const std::string& name) {
    return runDirectory + "/" + name + ".timed.sock";
}

std::string instanceConfig(const std::string& runDirectory, const TimeReferenceSettings& reference) {
    // ptp4l writes its log lines to standard output with the tag; the daemon gives it its own
    // standard error for that.
    std::string text = "[global]\n" + line("uds_address", instanceServerSocket(runDirectory, reference.name)) +
                       line("use_syslog", "0") + line("verbose", "1") + line("message_tag", "[" + reference.name + "]");
    // A profile key is skipped when the reference gives it, so the reference's value is the only
    // line for that key.
    if (isGptpType(reference.type))
        for (const auto& [key, value] : kGptp)
            if (!reference.find(key)) text += line(key, value);
    for (const Ptp4lSetting& setting : reference.ptp4l)
        if (!isOwnedPtp4lKey(setting.key)) text += line(setting.key, setting.value);
    // The interface section comes last so every line before it stays under [global].
    return text + "[" + reference.interface + "]\n";
}

}  // namespace timed
