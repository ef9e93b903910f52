// The time-service stand-in as a separate process over real sockets with plain libcurl: the
// counters and controls that the driver's tests read to assert what did NOT happen (no request
// served, no stream left running, no more than so many bytes sent) and the directives' refusals.
#include "timeservice_sim.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
Handle newHandle() { return Handle(curl_easy_init(), curl_easy_cleanup); }

size_t append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A GET of `url` on a connection of its own; the HTTP status.
long get(const std::string& url) {
    const Handle curl = newHandle();
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    EXPECT_EQ(curl_easy_perform(curl.get()), CURLE_OK) << url;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

TEST(TimeServiceSimulator, CountsServiceRequestsAndResetClearsCountersAndDirectives) {
    TimeServiceSim sim;
    EXPECT_EQ(sim.lastRequest().find("path"), std::string::npos) << "no last request";
    get(sim.url("/tiktalwebs/devices"));
    EXPECT_EQ(get(sim.url("/tiktalwebs/nothing")), 404);  // failed requests count too
    get(sim.url("/_sim/no-such-control"));                // controls do not
    EXPECT_EQ(sim.served(), 2);
    EXPECT_NE(sim.lastRequest().find("/tiktalwebs/nothing"), std::string::npos);
    sim.next(R"({"status":500})");
    sim.reset();
    EXPECT_EQ(sim.served(), 0);
    EXPECT_EQ(sim.lastRequest().find("path"), std::string::npos) << "no last request";
    EXPECT_EQ(get(sim.url("/tiktalwebs/devices")), 200) << "the directive is gone";
}

TEST(TimeServiceSimulator, DirectivesApplyInOrderAndMalformedOnesAreRefusedNotQueued) {
    TimeServiceSim sim;
    const std::string url = sim.url("/tiktalwebs/devices");
    for (const char* refused : {R"({"status":"500"})", R"({"colour":1})", R"({"repeat":3})",
                                R"({"repeat":0,"body":"x"})", R"({"repeat":2.5,"body":"x"})", R"({"chunked":1})"})
        EXPECT_THROW(sim.next(refused), std::runtime_error) << refused;
    sim.next(R"({"count":2,"status":404})");
    sim.next(R"({"status":503})");
    for (long expected : {404, 404, 503, 200}) EXPECT_EQ(get(url), expected);
}

TEST(TimeServiceSimulator, AClientThatGivesUpEndsTheStreamLongBeforeItsEnd) {
    TimeServiceSim sim;
    for (const char* chunked : {"false", "true"}) {
        sim.reset();
        sim.next(std::string(R"({"repeat":1099511627776,"body":"x","chunked":)") + chunked + "}");
        std::size_t got = 0;
        const Handle curl = newHandle();
        curl_easy_setopt(curl.get(), CURLOPT_URL, sim.url("/tiktalwebs/devices").c_str());
        curl_easy_setopt(
            curl.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void* total) {
                return (*static_cast<std::size_t*>(total) += size * count) < (1u << 20) ? size * count : 0;
            });
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &got);
        EXPECT_EQ(curl_easy_perform(curl.get()), CURLE_WRITE_ERROR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sim.streaming() > 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stream went on after the client left";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GE(sim.streamed(), 1 << 20) << chunked;
        EXPECT_LT(sim.streamed(), 256LL << 20) << chunked;  // what the sockets' buffers held
    }
}

}  // namespace
