/*
 * Unix support for the failure file: creates a unique empty file with mkstemp under TMPDIR when
 * that is an absolute path, else /tmp, removes files, and sets environment variables; mkstemp and
 * setenv failures throw std::system_error.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "system.h"

namespace cli {

std::string createPrivateFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder == '/' ? folder : "/tmp") + "/tiktal-failures-XXXXXX";
    const int file = mkstemp(path.data());  // created 0600
    if (file < 0) throw std::system_error(errno, std::generic_category(), "mkstemp");
    close(file);
    return path;
}

void removeFile(const std::string& path) { unlink(path.c_str()); }

void setEnvironment(const char* name, const std::string& value) {
    if (setenv(name, value.c_str(), 1) != 0) throw std::system_error(errno, std::generic_category(), "setenv");
}

}  // namespace cli
