// The shared-directory libraries, used the way libtiktal.so uses them: opened by path with
// dlopen(RTLD_NOW | RTLD_LOCAL), every entry point looked up by name, every call made through the
// pointers found. Built twice, into a program without libcurl and into one that links it
// (RUNTIME_TEST_LINKS_LIBCURL).
#include "runtime_support.h"
#include "zrcurl/zrcurl_entries.h"

#include <type_traits>

using namespace runtime_test;

namespace {

const std::string kShared = RUNTIME_SHARED_DIR;
const std::string kHttpLibrary = kShared + "/zrcurl/libcurlimpl.so";
const std::string kSslLibrary = kShared + "/zrssl/libzrsslinit.so";

// The loader's pointer types are exactly libcurl's and the library's own.
static_assert(std::is_same_v<zrcurl_easy_init_fn, decltype(&curl_easy_init)> &&
              std::is_same_v<zrcurl_easy_setopt_fn, decltype(&zrcurl_easy_setopt)> &&
              std::is_same_v<zrcurl_easy_perform_fn, decltype(&curl_easy_perform)> &&
              std::is_same_v<zrcurl_easy_getinfo_fn, decltype(&zrcurl_easy_getinfo)> &&
              std::is_same_v<zrcurl_easy_cleanup_fn, decltype(&curl_easy_cleanup)> &&
              std::is_same_v<zrcurl_slist_append_fn, decltype(&curl_slist_append)> &&
              std::is_same_v<zrcurl_slist_free_all_fn, decltype(&curl_slist_free_all)>);

#define ZRCURL_ENTRY(name) #name,
const std::vector<std::string> kNames = {ZRCURL_ENTRIES};
#undef ZRCURL_ENTRY

// The names that dlsym does not find in `library`.
std::vector<std::string> unresolved(void* library) {
    std::vector<std::string> missing;
    for (const std::string& name : kNames)
        if (!find<void*>(library, name.c_str())) missing.push_back(name);
    return missing;
}

}  // namespace

TEST(Exports, EachLibraryExportsExactlyItsEntryPoints) {
    EXPECT_EQ(exported(RUNTIME_NM, kHttpLibrary), std::set<std::string>(kNames.begin(), kNames.end()));
    EXPECT_EQ(exported(RUNTIME_NM, kSslLibrary), (std::set<std::string>{"ZRSSLINIT_Init", "ZRSSLINIT_Uninit"}));
}

TEST(Http, ResolvesEveryNameToItsOwnForwarderThatReachesLibcurl) {
    ASSERT_NE(load(kSslLibrary), nullptr) << dlerror();  // first, as the loader does; it needs libcurl
    Http http(kHttpLibrary);
    ASSERT_NE(http.lib, nullptr) << dlerror();
    EXPECT_EQ(unresolved(http.lib), std::vector<std::string>{});
    void* libcurl = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libcurl, nullptr);
    for (const std::string& name : kNames)
        if (name.rfind("curl_", 0) == 0) EXPECT_NE(dlsym(http.lib, name.c_str()), dlsym(libcurl, name.c_str())) << name;
    // A forwarder that reached itself instead of libcurl would never return.
    const auto libcurlVersion = find<decltype(&curl_version)>(libcurl, "curl_version");
    EXPECT_STREQ(http.version(), libcurlVersion());
    EXPECT_STREQ(http.strerror(CURLE_OK), "No error");
    // Values of each band reach libcurl's checks: a long, a curl_off_t, an option it does not know.
    CURL* easy = http.easyInit();
    ASSERT_NE(easy, nullptr);
    EXPECT_EQ(http.setopt(easy, CURLOPT_POSTFIELDSIZE, -2L), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(http.setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t{-1}), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(http.setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t{5}), CURLE_OK);
    EXPECT_EQ(http.setopt(easy, CURLOPT_URL, "http://127.0.0.2:1/"), CURLE_OK);
    EXPECT_EQ(http.setopt(easy, CURLOPTTYPE_LONG + 9999, 1L), CURLE_UNKNOWN_OPTION);
    EXPECT_EQ(http.perform(easy), CURLE_COULDNT_CONNECT);
    long code = -1;
    EXPECT_EQ(http.getinfo(easy, CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
    EXPECT_EQ(code, 0);
    http.cleanup(easy);
#ifdef RUNTIME_TEST_LINKS_LIBCURL
    EXPECT_EQ(reinterpret_cast<void*>(libcurlVersion), reinterpret_cast<void*>(&curl_version)) << "the program's own";
#endif
}

TEST(Http, WithoutLibcurlEveryCallFails) {
    Http http(RUNTIME_IMPL_WITHOUT_LIBCURL);
    ASSERT_NE(http.lib, nullptr) << dlerror();
    EXPECT_EQ(unresolved(http.lib), std::vector<std::string>{});
    EXPECT_EQ(http.easyInit(), nullptr);
    EXPECT_EQ(http.setopt(nullptr, CURLOPT_URL, "http://127.0.0.1/"), CURLE_FAILED_INIT);
    EXPECT_EQ(http.perform(nullptr), CURLE_FAILED_INIT);
    long code = 0;
    EXPECT_EQ(http.getinfo(nullptr, CURLINFO_RESPONSE_CODE, &code), CURLE_FAILED_INIT);
    EXPECT_EQ(http.slistAppend(nullptr, "X: y"), nullptr);
    EXPECT_EQ(http.version(), nullptr);
    EXPECT_STREQ(http.strerror(CURLE_OK), "libcurl is not available");
}
