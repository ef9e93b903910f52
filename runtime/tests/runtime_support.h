// Helpers of the runtime tests: loading a library the way libtiktal.so does, the HTTP library's
// entry points as a caller uses them, and the exported names of a file.
#pragma once

#include "zrcurl/zrcurl.h"
#include "zrssl/zrsslinit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace runtime_test {

// Never closed, as the loader keeps its libraries.
inline void* load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

template <class Pointer>
Pointer find(void* library, const char* name) {
    return library ? reinterpret_cast<Pointer>(dlsym(library, name)) : nullptr;
}

// The entry points of one HTTP library that the tests call; the variadic calls pass the values in
// the caller's va_list, as the driver's calls do. (The named parameter before the values is an int:
// va_start on an enumeration, which C++ promotes, would be undefined.)
struct Http {
    explicit Http(const std::string& path) : lib(load(path)) {}
#define ENTRY(name, as) decltype(&as) name = find<decltype(&as)>(lib, #as)
    void* lib;
    ENTRY(easyInit, curl_easy_init);
    ENTRY(easySetopt, zrcurl_easy_setopt);
    ENTRY(perform, curl_easy_perform);
    ENTRY(easyGetinfo, zrcurl_easy_getinfo);
    ENTRY(cleanup, curl_easy_cleanup);
    ENTRY(slistAppend, curl_slist_append);
    ENTRY(version, curl_version);
    ENTRY(strerror, curl_easy_strerror);
#undef ENTRY
    CURLcode setopt(CURL* easy, int option, ...) {
        va_list args;
        va_start(args, option);
        const CURLcode result = easySetopt(easy, static_cast<CURLoption>(option), &args);
        va_end(args);
        return result;
    }
    CURLcode getinfo(CURL* easy, int info, ...) {
        va_list args;
        va_start(args, info);
        const CURLcode result = easyGetinfo(easy, static_cast<CURLINFO>(info), &args);
        va_end(args);
        return result;
    }
};

// The symbols a library defines for others, as the program `nm` lists them.
inline std::set<std::string> exported(const std::string& nm, const std::string& path) {
    std::set<std::string> names;
    const std::string command = nm + " -D --defined-only '" + path + "'";
    FILE* out = popen(command.c_str(), "r");
    char line[512];
    while (out && std::fgets(line, sizeof line, out)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name);
    }
    EXPECT_TRUE(out && pclose(out) == 0) << command;
    return names;
}

}  // namespace runtime_test
