// The time-service stand-in as a separate process over real sockets with plain libcurl: the
// counters and controls that the driver's tests read to assert what did NOT happen (no request
// served, no stream left running, no more than so many bytes sent), the directives' refusals, the
// exact bytes of streamed answers, and where it listens.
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

struct Reply {
    long status = 0;
    std::string body, headers;
    curl_off_t contentLength = -1;
    bool chunked() const { return headers.find("Transfer-Encoding: chunked\r\n") != std::string::npos; }
};

size_t append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A GET on `curl`, which keeps its connection for the next one.
Reply get(CURL* curl, const std::string& url) {
    Reply reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK) << url;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &reply.contentLength);
    return reply;
}
Reply get(const std::string& url) { return get(newHandle().get(), url); }

TEST(TimeServiceSimulator, CountsServiceRequestsAndResetClearsCountersAndDirectives) {
    TimeServiceSim sim;
    EXPECT_EQ(sim.lastRequest().find("path"), std::string::npos) << "no last request";
    get(sim.url("/tiktalwebs/devices"));
    EXPECT_EQ(get(sim.url("/tiktalwebs/nothing")).status, 404);  // failed requests count too
    get(sim.url("/_sim/no-such-control"));                       // controls do not
    EXPECT_EQ(sim.served(), 2);
    EXPECT_NE(sim.lastRequest().find("/tiktalwebs/nothing"), std::string::npos);
    sim.next(R"({"status":500})");
    sim.reset();
    EXPECT_EQ(sim.served(), 0);
    EXPECT_EQ(sim.lastRequest().find("path"), std::string::npos) << "no last request";
    EXPECT_EQ(get(sim.url("/tiktalwebs/devices")).status, 200) << "the directive is gone";
}

TEST(TimeServiceSimulator, DirectivesApplyInOrderAndMalformedOnesAreRefusedNotQueued) {
    TimeServiceSim sim;
    const std::string url = sim.url("/tiktalwebs/devices");
    for (const char* refused : {R"({"status":"500"})", R"({"colour":1})", R"({"repeat":3})", R"({"repeat":3,"body":""})",
                                R"({"repeat":0,"body":"x"})", R"({"repeat":1099511627777,"body":"x"})",
                                R"({"repeat":2.5,"body":"x"})", R"({"chunked":1})"})
        EXPECT_THROW(sim.next(refused), std::runtime_error) << refused;
    // 2^40 repeats of 8192 bytes make 2^53 bytes, the longest body the counters hold exactly.
    const auto huge = [](std::size_t size) { return R"({"repeat":1099511627776,"body":")" + std::string(size, 'x') + "\"}"; };
    EXPECT_THROW(sim.next(huge(8193)), std::runtime_error);
    sim.next(R"({"count":2,"status":404})");
    sim.next(R"({"status":503})");
    for (long expected : {404, 404, 503, 200}) EXPECT_EQ(get(url).status, expected);
    EXPECT_NO_THROW(sim.next(huge(8192)));
}

TEST(TimeServiceSimulator, StreamsRepeatedBodiesByteExactAndCountsWhatItSent) {
    TimeServiceSim sim;
    const std::string url = sim.url("/tiktalwebs/devices");
    sim.next(R"({"repeat":3,"body":"abc","status":503})");
    const Reply three = get(url);
    EXPECT_EQ(three.status, 503);
    EXPECT_EQ(three.body, "abcabcabc");
    EXPECT_EQ(three.contentLength, 9);
    EXPECT_EQ(sim.streamed(), 9);
    // 7 bytes repeated past a megabyte: the pieces sent begin anywhere within the text.
    sim.next(R"({"repeat":150001,"body":"0123456"})");
    sim.next(R"({"repeat":150001,"body":"0123456","chunked":true})");
    for (const bool chunked : {false, true}) {
        const Reply answer = get(url);
        ASSERT_EQ(answer.body.size(), 1050007u) << chunked;
        std::size_t right = 0;
        while (right < answer.body.size() && answer.body[right] == static_cast<char>('0' + right % 7)) ++right;
        EXPECT_EQ(right, answer.body.size()) << "the first wrong byte, chunked " << chunked;
        EXPECT_EQ(answer.chunked(), chunked);
        EXPECT_EQ(answer.contentLength, chunked ? -1 : 1050007);
    }
    EXPECT_EQ(sim.streamed(), 9 + 2 * 1050007);
}

TEST(TimeServiceSimulator, AClientThatGivesUpEndsTheStreamLongBeforeItsEnd) {
    TimeServiceSim sim;
    for (const char* chunked : {"false", "true"}) {
        sim.reset();
        sim.next(std::string(R"({"repeat":1099511627776,"body":"x","chunked":)") + chunked + "}");
        std::size_t got = 0;
        const Handle curl = newHandle();
        curl_easy_setopt(curl.get(), CURLOPT_URL, sim.url("/tiktalwebs/devices").c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void* total) {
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

// An idle kept-alive connection stays open for 60 s and stop() kills after 10 s (status 137): a
// clean exit shows that the stop ended it at once.
TEST(TimeServiceSimulator, ListensOnLoopbackOnlyAndStopsAtOnceWithIdleConnections) {
    for (const char* address : {"0.0.0.0", "192.0.2.1", "localhost", "::"})
        EXPECT_THROW(TimeServiceSim({"", address, ""}), std::runtime_error) << address;
    TimeServiceSim sim({"", "127.1.2.3", ""});
    const Handle kept = newHandle();
    EXPECT_EQ(get(kept.get(), sim.url("/tiktalwebs/devices")).status, 200);
    EXPECT_EQ(sim.stop(), 0);
    std::string body;
    curl_easy_setopt(kept.get(), CURLOPT_WRITEDATA, &body);
    EXPECT_NE(curl_easy_perform(kept.get()), CURLE_OK) << "it is gone";
}

}  // namespace
