// The time daemon's configuration file. Any bytes are read or refused with a SettingsError whose
// text names where the fault is ("member: problem"); nothing else leaves the parser. What is read
// has 1 to 16 references, and written back it reads as the same configuration.
#include <string>

#include "property.h"
#include "supervision/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tiktalfuzz::require;
    timed::Settings settings;
    try {
        settings = timed::parseSettings(std::string(tiktalfuzz::bytes(data, size)));
    } catch (const timed::SettingsError& refused) {
        const std::string text = refused.what();
        require(text.find(": ") != std::string::npos && text.find(": ") > 0, "a refusal names where the fault is");
        return 0;
    }
    require(!settings.timeReferences.empty() && settings.timeReferences.size() <= 16, "1 to 16 references are read");
    const std::string printed = timed::printSettings(settings);
    require(timed::printSettings(timed::parseSettings(printed)) == printed, "written back, it reads the same");
    return 0;
}
