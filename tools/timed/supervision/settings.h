// The daemon's configuration file: where it listens, its device name and its time references,
// each with the ptp4l settings of its instance. Read and checked at start, written back by persist.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace timed {

// A configuration that cannot be used; the text names the member and what is wrong with it.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One ptp4l setting as the configuration gives it: a JSON number or text, written into the
// instance's configuration file as "key value".
struct Ptp4lSetting {
    std::string key;
    std::string value;  // the number's decimal text, or the text
    bool number = false;
};

struct TimeReferenceSettings {
    std::string name;       // "PTP1": letters, digits, "_" and "-", 1 to 32 characters
    std::string type;       // one of the four type texts
    std::string interface;  // a network interface of this system
    bool enabled = true;
    std::vector<Ptp4lSetting> ptp4l;

    // The value of a ptp4l setting, or null when it is not set.
    const Ptp4lSetting* find(const std::string& key) const;
    // Sets (or adds) a setting.
    void set(const std::string& key, const std::string& value, bool number);
};

struct Settings {
    std::string listen = "127.0.0.2:8480";  // "ADDRESS:PORT"
    std::string device = "sync_1";
    bool readOnly = false;
    std::vector<std::string> clients;  // addresses allowed to connect; empty: any
    std::vector<TimeReferenceSettings> timeReferences;

    TimeReferenceSettings* find(const std::string& name);
};

// Parses and checks a configuration text. Throws SettingsError naming the offending member.
Settings parseSettings(const std::string& text);
// The configuration as JSON text that parseSettings reads back to the same settings.
std::string printSettings(const Settings& settings);

// Checks a reference as parseSettings checks one of the file (its interface included), for
// references changed after they were read. The SettingsError's text starts with `path`.
void checkTimeReference(const std::string& path, const TimeReferenceSettings& reference);

// Reads the file (at most 1 MiB) and parses it.
Settings loadSettings(const std::string& path);
// Writes a temporary file beside `path`, flushes it to disk and renames it over `path`.
void saveSettings(const std::string& path, const Settings& settings);

}  // namespace timed
