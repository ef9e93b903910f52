#include "system.h"

namespace cli {

// The library takes its failure channel from the installer's registry value, which is the
// machine's, not from the environment: the command cannot choose a file of its own.
std::string createPrivateFile() { return ""; }

void removeFile(const std::string&) {}

void setEnvironment(const char*, const std::string&) {}

}  // namespace cli
