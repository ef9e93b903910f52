// Shared libraries loaded at run time, and the shared installation directory.
#include "platform/platform.h"
#include "platform/unix/unix.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>

namespace platform {

namespace {

std::string dlerrorText() {
    const char* text = dlerror();
    return text ? text : "unknown dynamic loader error";
}

}  // namespace

void* loadLibrary(const std::string& path, std::string& error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) error = dlerrorText();
    return library;
}

void* findSymbol(void* library, const char* name, std::string& error) {
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol) error = dlerrorText();
    return symbol;
}

void unloadLibrary(void* library) noexcept {
    if (library) dlclose(library);
}

void* findDefinitionBeyond(const char* name) noexcept {
    if (void* next = dlsym(RTLD_NEXT, name)) return next;
    void* first = dlsym(RTLD_DEFAULT, name);
    Dl_info own{}, found{};
    // The first definition may be the driver library's own: that is no definition beyond it.
    if (!first || !dladdr(reinterpret_cast<void*>(&findDefinitionBeyond), &own) || !dladdr(first, &found) ||
        own.dli_fbase == found.dli_fbase)
        return nullptr;
    return first;
}

std::string libraryFileName(const std::string& stem) { return "lib" + stem + ".so"; }

namespace {

// The folder "tiktal" beside the file this library was loaded from, links resolved, so that an
// installed tree finds its run-time libraries wherever it was moved; "" when it is no folder.
std::string besideThisLibrary() {
    Dl_info own{};
    if (!dladdr(reinterpret_cast<void*>(&sharedDirectory), &own) || !own.dli_fname) return "";
    char resolved[PATH_MAX];
    if (!realpath(own.dli_fname, resolved)) return "";
    std::string folder(resolved);
    folder.erase(folder.rfind('/') + 1);  // realpath gives an absolute path: it holds a '/'
    folder += "tiktal";
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) ? folder : "";
}

}  // namespace

std::string sharedDirectory() {
    const char* configured = std::getenv("ZRSHAREDDIR");
    if (configured && *configured) return configured;
    std::string beside = besideThisLibrary();
    return beside.empty() ? TIKTAL_DEFAULT_SHARED_DIR : beside;
}

}  // namespace platform
