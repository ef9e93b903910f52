// tiktal --version: the command's version and the library file it loaded with that file's version.
// The library's own revision query is a stub, so the version comes from the file.
#include <iostream>

#include "commands.h"
#include "output.h"
#include "system.h"

namespace cli {

void versionCommand(const Options& options) {
    const LibraryFile library = loadedLibrary();
    if (!options.json) {
        std::cout << "tiktal " << TIKTAL_VERSION << "\nlibtiktal " << (library.version.empty() ? "unknown" : library.version)
                  << " (" << (library.path.empty() ? "unknown file" : library.path) << ")\n";
        return;
    }
    Json json(cJSON_CreateObject());
    cJSON_AddStringToObject(json.get(), "version", TIKTAL_VERSION);
    cJSON* loaded = cJSON_AddObjectToObject(json.get(), "library");
    cJSON_AddItemToObject(loaded, "version", jsonText(library.version.empty() ? nullptr : &library.version));
    cJSON_AddItemToObject(loaded, "file", jsonText(library.path.empty() ? nullptr : &library.path));
    printJson(json.get());
}

}  // namespace cli
