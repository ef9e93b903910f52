// The loaded library by the file that holds tiktal_init; its version from the file's real name,
// libtiktal.so.MAJOR.MINOR.PATCH, which the links libtiktal.so and libtiktal.so.MAJOR lead to.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <tiktal/tiktal.h>

#include "system.h"

namespace cli {
namespace {

// MAJOR.MINOR.PATCH after "libtiktal.so.", or "": the name libtiktal.so.MAJOR alone does not say
// which version it is.
std::string versionInName(const std::string& path) {
    const std::string prefix = "libtiktal.so.";
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.rfind(prefix, 0) != 0) return "";
    const std::string version = name.substr(prefix.size());
    int parts = 0;
    for (std::size_t start = 0; start <= version.size(); ++parts) {
        const std::size_t end = std::min(version.find('.', start), version.size());
        if (end == start || version.find_first_not_of("0123456789", start) < end) return "";
        start = end + 1;
    }
    return parts == 3 ? version : "";
}

}  // namespace

LibraryFile loadedLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&tiktal_init), &info) == 0 || !info.dli_fname) return {};
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(info.dli_fname, nullptr), &std::free);
    const std::string path = real ? real.get() : info.dli_fname;
    return {path, versionInName(path)};
}

}  // namespace cli
