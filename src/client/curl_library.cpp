/*
 * Gives access to the HTTP library's functions, found by name in a library loaded at run time
 * after the SSL library's Init call has run. load fills a local Libraries through tryLoad. Only
 * when every step succeeds does it copy that into gLibraries and set gLoaded; otherwise undo
 * releases what was loaded. The wrappers read the table only after seeing gLoaded set. Their
 * acquire load pairs with the release store in load, so a wrapper never sees a partly filled
 * table.
 */
#include "client/curl_library.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "zrcurl/zrcurl.h"
#include "zrcurl/zrcurl_entries.h"
#include "zrssl/zrsslinit.h"

namespace zr::vantle::shared::curllib {
namespace {

// ZRCURL_ENTRIES expands twice, here into one index per entry point and in kEntryNames into its
// name, so both lists keep the same order; kEntryCount sizes the table.
enum Entry {
#define ZRCURL_ENTRY(name) k_##name,
    ZRCURL_ENTRIES
#undef ZRCURL_ENTRY
    kEntryCount
};

constexpr const char* kEntryNames[] = {
#define ZRCURL_ENTRY(name) #name,
    ZRCURL_ENTRIES
#undef ZRCURL_ENTRY
};


// The handles of one load attempt; members that tryLoad did not reach before it stopped stay null.
struct Libraries {
    void* ssl = nullptr;
    void* sslHandle = nullptr;
    zrsslinit_uninit_fn sslUninit = nullptr;
    void* http = nullptr;
    void* entries[kEntryCount] = {};
};

std::mutex gLoadLock;
Libraries gLibraries;
std::atomic<bool> gLoaded{false};

// On failure `error` holds the loader's text for the library or entry point that failed.
bool tryLoad(Libraries& libs, std::string& error) {
    const std::string directory = platform::sharedDirectory();
    libs.ssl = platform::loadLibrary(directory + "/zrssl/" + platform::libraryFileName("zrsslinit"), error);
    if (!libs.ssl) return false;
    const auto init = reinterpret_cast<zrsslinit_init_fn>(platform::findSymbol(libs.ssl, "ZRSSLINIT_Init", error));
    libs.sslUninit = reinterpret_cast<zrsslinit_uninit_fn>(platform::findSymbol(libs.ssl, "ZRSSLINIT_Uninit", error));
    // Both symbols are required: Init starts the SSL library, and undo uses Uninit to stop it.
    if (!init || !libs.sslUninit) return false;
    libs.sslHandle = init();
    if (!libs.sslHandle) {
        error = "ZRSSLINIT_Init failed";
        return false;
    }
    libs.http = platform::loadLibrary(directory + "/zrcurl/" + platform::libraryFileName("curlimpl"), error);
    if (!libs.http) return false;
    // Stops at the first missing entry point, whose loader text stays in error.
    for (int i = 0; i < kEntryCount; ++i)
        if (!(libs.entries[i] = platform::findSymbol(libs.http, kEntryNames[i], error))) return false;
    return true;
}

// Tears down in reverse order: the HTTP library first, then the SSL stop call, then the SSL
// library. Uninit runs only when Init gave a handle, and the reset leaves no stale handle behind.
void undo(Libraries& libs) {
    platform::unloadLibrary(libs.http);
    if (libs.sslHandle) libs.sslUninit(libs.sslHandle);
    platform::unloadLibrary(libs.ssl);
    libs = Libraries();
}

bool load(std::string& error) {
    // Fast path without the lock once loading has succeeded.
    if (gLoaded.load(std::memory_order_acquire)) return true;
    const std::lock_guard<std::mutex> hold(gLoadLock);
    // Checked again under the lock, since another thread may have finished loading while this one
    // waited. Relaxed order is enough here because the mutex orders the accesses.
    if (gLoaded.load(std::memory_order_relaxed)) return true;
    Libraries libs;
    if (!tryLoad(libs, error)) {
        undo(libs);
        return false;
    }
    gLibraries = libs;
    gLoaded.store(true, std::memory_order_release);
    return true;
}

// The entry point, or null while nothing is loaded.
template <class Function>
Function entry(Entry which) {
    // Returns null until load has succeeded, which is how every wrapper below tells that nothing
    // is loaded.
    return gLoaded.load(std::memory_order_acquire) ? reinterpret_cast<Function>(gLibraries.entries[which]) : nullptr;
}

}  // namespace

CURL* easyInit(std::string& loadError) {
    return load(loadError) ? entry<zrcurl_easy_init_fn>(k_curl_easy_init)() : nullptr;
}

// The library's setopt takes a pointer to the va_list, so the variadic arguments can be passed on
// through a plain function pointer.
CURLcode easySetopt(CURL* handle, int option, ...) {
    const auto setopt = entry<zrcurl_easy_setopt_fn>(k_zrcurl_easy_setopt);
    if (!setopt) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    const CURLcode code = setopt(handle, static_cast<CURLoption>(option), &args);
    va_end(args);
    return code;
}

CURLcode easyPerform(CURL* handle) {
    const auto perform = entry<zrcurl_easy_perform_fn>(k_curl_easy_perform);
    return perform ? perform(handle) : CURLE_FAILED_INIT;
}

CURLcode easyGetinfo(CURL* handle, int info, ...) {
    const auto getinfo = entry<zrcurl_easy_getinfo_fn>(k_zrcurl_easy_getinfo);
    if (!getinfo) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    const CURLcode code = getinfo(handle, static_cast<CURLINFO>(info), &args);
    va_end(args);
    return code;
}

void easyCleanup(CURL* handle) {
    if (const auto cleanup = entry<zrcurl_easy_cleanup_fn>(k_curl_easy_cleanup)) cleanup(handle);
}

curl_slist* slistAppend(curl_slist* list, const char* text) {
    const auto append = entry<zrcurl_slist_append_fn>(k_curl_slist_append);
    return append ? append(list, text) : nullptr;
}

void slistFreeAll(curl_slist* list) {
    if (const auto freeAll = entry<zrcurl_slist_free_all_fn>(k_curl_slist_free_all)) freeAll(list);
}

}  // namespace zr::vantle::shared::curllib
