// The shared-directory libraries, used the way libtiktal.so uses them: opened by path with
// dlopen(RTLD_NOW | RTLD_LOCAL), every entry point looked up by name, every call made through the
// pointers found. Built twice, into a program without libcurl and into one that links it
// (RUNTIME_TEST_LINKS_LIBCURL). The driver calls only the easy interface; the forms, multi and
// share entry points are shown to work here alone.
#include "runtime_support.h"
#include "zrcurl/zrcurl_entries.h"

#include <atomic>
#include <cstdlib>
#include <type_traits>

using namespace runtime_test;

namespace {

const std::string kShared = RUNTIME_SHARED_DIR;
const std::string kBroken = RUNTIME_BROKEN_DIR;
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

// Counts the allocations libcurl makes through the functions given to curl_global_init_mem.
std::atomic<int> gAllocations{0};
void* countMalloc(size_t size) { return ++gAllocations, std::malloc(size); }
void* countRealloc(void* memory, size_t size) { return ++gAllocations, std::realloc(memory, size); }
char* countStrdup(const char* text) { return ++gAllocations, strdup(text); }
void* countCalloc(size_t count, size_t size) { return ++gAllocations, std::calloc(count, size); }

// Whether libcurl's global state was stopped: curl_global_init_mem ignores its allocator while the
// state runs, so only then do allocations go through the counting functions.
bool libcurlWasStopped(Http& http) {
    gAllocations = 0;
    if (http.globalInitMem(CURL_GLOBAL_ALL, countMalloc, std::free, countRealloc, countStrdup, countCalloc)) return false;
    http.cleanup(http.easyInit());
    http.globalCleanup();
    return gAllocations > 0;
}

// Runs in a fresh process, where nothing has started libcurl; the result names the step that failed.
int nestInitAndUninit() {
    void* ssl = load(kSslLibrary);
    const auto init = find<zrsslinit_init_fn>(ssl, "ZRSSLINIT_Init");
    const auto uninit = find<zrsslinit_uninit_fn>(ssl, "ZRSSLINIT_Uninit");
    Http http(kHttpLibrary);
    if (!init || !uninit || !http.globalInitMem || !libcurlWasStopped(http)) return 1;
    void* outer = init();
    void* inner = init();
    if (!outer || !inner || outer == inner || libcurlWasStopped(http)) return 2;
    uninit(inner);
    if (libcurlWasStopped(http)) return 3;  // the outer handle still holds the state
    uninit(outer);
    if (!libcurlWasStopped(http)) return 4;  // the last handle ended it
    uninit(nullptr);
    void* again = init();
    return again ? (uninit(again), 0) : 5;
}

}  // namespace

TEST(Exports, EachLibraryExportsExactlyItsEntryPointsAndEachBrokenCopyLacksOnlyItsPiece) {
    std::set<std::string> all(kNames.begin(), kNames.end());
    EXPECT_EQ(exported(RUNTIME_NM, kHttpLibrary), all);
    EXPECT_EQ(exported(RUNTIME_NM, kSslLibrary), (std::set<std::string>{"ZRSSLINIT_Init", "ZRSSLINIT_Uninit"}));
    for (const char* good : {"no-ssl", "init-null", "no-uninit"})
        EXPECT_EQ(unresolved(load(kBroken + "/" + good + "/zrcurl/libcurlimpl.so")), std::vector<std::string>{}) << good;
    EXPECT_EQ(unresolved(load(kBroken + "/missing-name/zrcurl/libcurlimpl.so")),
              std::vector<std::string>{"zrcurl_share_setopt"});
    for (const std::string ssl : {"missing-name", "init-null", "no-uninit", "no-curl"}) {
        void* library = load(kBroken + "/" + ssl + "/zrssl/libzrsslinit.so");
        EXPECT_NE(find<void*>(library, "ZRSSLINIT_Init"), nullptr) << ssl;
        EXPECT_EQ(find<void*>(library, "ZRSSLINIT_Uninit") == nullptr, ssl == "no-uninit") << ssl;
    }
    EXPECT_EQ(load(kBroken + "/no-ssl/zrssl/libzrsslinit.so"), nullptr);
    EXPECT_EQ(load(kBroken + "/no-curl/zrcurl/libcurlimpl.so"), nullptr);
    const auto init = find<zrsslinit_init_fn>(load(kBroken + "/init-null/zrssl/libzrsslinit.so"), "ZRSSLINIT_Init");
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init(), nullptr);
}

TEST(Ssl, InitAndUninitPairsNest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process, not a copy of this one
    EXPECT_EXIT(std::_Exit(nestInitAndUninit()), testing::ExitedWithCode(0), "");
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
#ifdef RUNTIME_TEST_LINKS_LIBCURL
    EXPECT_EQ(reinterpret_cast<void*>(libcurlVersion), reinterpret_cast<void*>(&curl_version)) << "the program's own";
#endif
}

TEST(Http, OptionValuesOfEveryTypeReachTheRequest) {
    Http http(kHttpLibrary);
    OneRequestServer server("HTTP/1.1 201 Created\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmade!");
    std::string body;
    CURL* easy = http.easyInit();
    ASSERT_NE(easy, nullptr);
    curl_slist* headers = http.slistAppend(nullptr, "X-Tiktal-Test: header arrived");
    EXPECT_EQ(http.setopt(easy, CURLOPT_URL, server.url("/time/now").c_str()), CURLE_OK);  // pointers
    EXPECT_EQ(http.setopt(easy, CURLOPT_WRITEFUNCTION, appendTo), CURLE_OK);              // a function pointer
    EXPECT_EQ(http.setopt(easy, CURLOPT_WRITEDATA, &body), CURLE_OK);
    EXPECT_EQ(http.setopt(easy, CURLOPT_HTTPHEADER, headers), CURLE_OK);
    EXPECT_EQ(http.setopt(easy, CURLOPT_TIMEOUT_MS, 60000L), CURLE_OK);  // long
    EXPECT_EQ(http.setopt(easy, CURLOPT_POSTFIELDSIZE, -2L), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(http.setopt(easy, CURLOPTTYPE_LONG + 9999, 1L), CURLE_UNKNOWN_OPTION);
    EXPECT_EQ(http.setopt(easy, CURLOPT_POSTFIELDS, "hello world"), CURLE_OK);
    EXPECT_EQ(http.setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{5}), CURLE_OK);  // curl_off_t
    ASSERT_EQ(http.perform(easy), CURLE_OK);
    long code = 0;
    curl_off_t received = 0;
    EXPECT_EQ(http.getinfo(easy, CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
    EXPECT_EQ(code, 201);
    EXPECT_EQ(http.getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received), CURLE_OK);
    EXPECT_EQ(received, 5);
    EXPECT_EQ(body, "made!");
    const std::string& request = server.request();
    EXPECT_EQ(request.rfind("POST /time/now HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_TRUE(contains(request, "\r\nX-Tiktal-Test: header arrived\r\n")) << request;
    EXPECT_EQ(request.substr(request.size() - 9), "\r\n\r\nhello") << request;
    http.slistFreeAll(headers);
    http.cleanup(easy);
}

// The three variadic entry points the driver never calls: forms, multi and share options.
TEST(Http, FormMultiAndShareValuesArrive) {
    Http http(kHttpLibrary);
    OneRequestServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    curl_httppost *first = nullptr, *last = nullptr;
    const curl_forms items[] = {{CURLFORM_COPYNAME, "gamma"}, {CURLFORM_COPYCONTENTS, "third"}, {CURLFORM_END, nullptr}};
    EXPECT_EQ(http.formadd(&first, &last, CURLFORM_ARRAY, items, CURLFORM_END), CURL_FORMADD_OK);
    EXPECT_EQ(http.formadd(&first, &last, CURLFORM_PTRNAME, "deltaXX", CURLFORM_NAMELENGTH, 5L, CURLFORM_PTRCONTENTS,
                           "fourth-and-more", CURLFORM_CONTENTLEN, curl_off_t{6}, CURLFORM_END), CURL_FORMADD_OK);
    EXPECT_EQ(http.formadd(&first, &last, CURLFORM_COPYCONTENTS, "no name", CURLFORM_END), CURL_FORMADD_INCOMPLETE);
    CURL* easy = http.easyInit();
    CURLM* multi = http.multiInit();
    CURLSH* share = http.shareInit();
    ASSERT_TRUE(easy && multi && share);
    EXPECT_EQ(http.setopt(easy, CURLOPT_URL, server.url("/form").c_str()), CURLE_OK);
    EXPECT_EQ(http.setopt(easy, CURLOPT_HTTPPOST, first), CURLE_OK);
    EXPECT_EQ(http.perform(easy), CURLE_OK);
    const std::string& request = server.request();
    EXPECT_TRUE(contains(request, "name=\"gamma\"\r\n\r\nthird\r\n")) << request;
    EXPECT_TRUE(contains(request, "name=\"delta\"\r\n\r\nfourth\r\n")) << request;
    EXPECT_FALSE(contains(request, "no name")) << request;

    int timerCalls = 0, locks = 0;
    const auto timer = +[](CURLM*, long, void* calls) { return ++*static_cast<int*>(calls), 0; };
    EXPECT_EQ(http.multiSetopt(multi, CURLMOPT_TIMERFUNCTION, timer), CURLM_OK);
    EXPECT_EQ(http.multiSetopt(multi, CURLMOPT_TIMERDATA, &timerCalls), CURLM_OK);
    EXPECT_EQ(http.multiSetopt(multi, CURLMOPT_MAXCONNECTS, 4L), CURLM_OK);
    EXPECT_EQ(http.multiAdd(multi, easy), CURLM_OK);
    EXPECT_GT(timerCalls, 0) << "the multi handle called the timer function with its data";
    EXPECT_EQ(http.multiRemove(multi, easy), CURLM_OK);
    const auto lock = +[](CURL*, curl_lock_data, curl_lock_access, void* count) { ++*static_cast<int*>(count); };
    EXPECT_EQ(http.shareSetopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS), CURLSHE_OK);
    EXPECT_EQ(http.shareSetopt(share, CURLSHOPT_SHARE, 1000), CURLSHE_BAD_OPTION);
    EXPECT_EQ(http.shareSetopt(share, CURLSHOPT_LOCKFUNC, lock), CURLSHE_OK);
    EXPECT_EQ(http.shareSetopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data, void*) {}), CURLSHE_OK);
    EXPECT_EQ(http.shareSetopt(share, CURLSHOPT_USERDATA, &locks), CURLSHE_OK);
    EXPECT_EQ(http.setopt(easy, CURLOPT_SHARE, share), CURLE_OK);
    EXPECT_GT(locks, 0) << "attaching the share locked it through the lock function, with its data";
    EXPECT_EQ(http.setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(nullptr)), CURLE_OK);
    http.cleanup(easy);
    http.formfree(first);
    EXPECT_EQ(http.multiCleanup(multi), CURLM_OK);
    EXPECT_EQ(http.shareCleanup(share), CURLSHE_OK);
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
    http.slistFreeAll(nullptr);
    http.cleanup(nullptr);
    EXPECT_EQ(http.version(), nullptr);
    EXPECT_STREQ(http.strerror(CURLE_OK), "libcurl is not available");
    EXPECT_EQ(http.multiSetopt(nullptr, CURLMOPT_MAXCONNECTS, 1L), CURLM_INTERNAL_ERROR);
    EXPECT_EQ(http.shareSetopt(nullptr, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS), CURLSHE_NOT_BUILT_IN);
    curl_httppost* first = nullptr;
    curl_httppost* last = nullptr;
    EXPECT_EQ(http.formadd(&first, &last, CURLFORM_COPYNAME, "a", CURLFORM_END), CURL_FORMADD_DISABLED);
}
