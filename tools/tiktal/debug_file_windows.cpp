#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "system.h"

namespace cli {

std::string createPrivateFile() {
    char folder[MAX_PATH + 1], path[MAX_PATH + 1];
    const DWORD size = GetTempPathA(sizeof folder, folder);
    if (size == 0 || size > MAX_PATH || GetTempFileNameA(folder, "tkf", 0, path) == 0)  // creates it, in the user's folder
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetTempFileName");
    return path;
}

void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }

void setEnvironment(const char* name, const std::string& value) {
    if (_putenv_s(name, value.c_str()) != 0) throw std::system_error(EINVAL, std::generic_category(), "_putenv_s");
}

unsigned long long currentThreadId() { return GetCurrentThreadId(); }

}  // namespace cli
