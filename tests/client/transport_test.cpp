// The HTTP transport against the time-service simulator, over real sockets with real libcurl
// loaded from the shared directory of the build: the exact internal status of each failure, which
// the driver's statuses fold together.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <string>

#include "client/curl.h"
#include "errors/zrerr.h"
#include "timeservice_sim.h"

namespace {

using namespace zr::vantle::shared;

constexpr char kMediaType[] = "vnd.zr.tiktal.v1/json; charset=utf-8";

struct Failure {
    std::int32_t code = 0;
    std::string detail;
};

template <class F>
Failure failure(F&& f) {
    try {
        f();
    } catch (const zrerr::Exception& e) {
        return {e.code(), e.what()};
    }
    return {0, "no failure"};
}

// A member of the last request the simulator saw: "method", "body", or a header.
std::string seen(TimeServiceSim& sim, const char* name, const char* header = nullptr) {
    cJSON* root = cJSON_Parse(sim.lastRequest().c_str());
    const cJSON* item = cJSON_GetObjectItem(header ? cJSON_GetObjectItem(root, "headers") : root, header ? header : name);
    const std::string text = cJSON_IsString(item) ? item->valuestring : "<absent>";
    cJSON_Delete(root);
    return text;
}

class Transport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new TimeServiceSim(); }
    static void TearDownTestSuite() { delete sim; }
    void SetUp() override {
        sim->reset();
        curl.initialize("http://" + sim->host(), "tiktalwebs", 5000);
        curl.setMediaType(kMediaType);
    }
    // Queues a directive that answers the next request with exactly `body`.
    void answerWith(const std::string& body) {
        cJSON* text = cJSON_CreateString(body.c_str());
        char* quoted = cJSON_PrintUnformatted(text);
        sim->next(std::string(R"({"body":)") + quoted + "}");
        cJSON_free(quoted);
        cJSON_Delete(text);
    }

    static TimeServiceSim* sim;
    tCURL curl;
};

TimeServiceSim* Transport::sim = nullptr;

TEST_F(Transport, ReturnsTheResultMemberByteForByteOrTheWholeBody) {
    EXPECT_NE(curl.get("devices").find("\"devices\""), std::string::npos);
    EXPECT_EQ(seen(*sim, "path"), "/tiktalwebs/devices");
    EXPECT_EQ(seen(*sim, "", "Accept"), kMediaType);
    EXPECT_EQ(seen(*sim, "", "Content-Type"), kMediaType);
    answerWith(R"({ "x":1, "result" :  { "a" : [1,  2] ,"b":"}"} , "y":2})");
    EXPECT_EQ(curl.get("devices"), R"({ "a" : [1,  2] ,"b":"}"})");
}

TEST_F(Transport, ClassifiesEveryHttpStatusBand) {
    const std::pair<int, std::int32_t> codes[] = {
        {202, kNetworkClientInProgress},          {400, kNetworkClientBadRequestError},
        {401, kNetworkClientUnauthorizedError},   {404, kNetworkClientNotFoundError},
        {408, kNetworkClientRequestTimeoutError}, {415, kNetworkClientUnsupportedMediaType},
        {403, kNetworkClientError},               {418, kNetworkClientError},
        {498, kNetworkClientError},               {500, kNetworkServerError},
        {503, kNetworkServerError},               {598, kNetworkServerError},
        {200, 0}, {201, 0}, {203, 0}, {299, 0}, {499, 0}, {599, 0}, {600, 0},
    };
    for (const auto& [status, expected] : codes) {
        sim->next(R"({"status":)" + std::to_string(status) + R"(,"body":"{\"result\":{\"ok\":1}}"})");
        std::string answer;
        const Failure f = failure([&] { answer = curl.get("devices"); });
        EXPECT_EQ(f.code, expected) << "HTTP " << status;
        if (expected != 0)
            EXPECT_NE(f.detail.find("\"responseCode\":" + std::to_string(status)), std::string::npos) << f.detail;
        else
            EXPECT_EQ(answer, R"({"ok":1})") << "HTTP " << status;
    }
}

TEST_F(Transport, ABodyThatIsNotOneJsonValueFailsWithTheScannersError) {
    const std::pair<const char*, int> bodies[] = {
        {"", 1}, {"<html>busy</html>", 1}, {"\"abc", 2}, {"{\"a\":1", 3}, {"[1,2", 4},
        {"{\"a\" 1}", 5}, {"{\"a\":1 \"b\":2}", 6}, {"\"\\q\"", 7}, {"[1,]", 8}, {"{} x", 9},
    };
    for (const auto& [body, scanError] : bodies) {
        answerWith(body);
        const Failure f = failure([&] { curl.put("sync_1/persist", ""); });
        EXPECT_EQ(f.code, kInvalidJSONResponseFromServer) << body;
        EXPECT_NE(f.detail.find("\"jsonz_ErrorCode\":" + std::to_string(scanError)), std::string::npos) << f.detail;
    }
}

TEST_F(Transport, TheEnvelopeErrorDecidesAndAFailureIsNeverStatusZero) {
    const std::pair<const char*, std::int32_t> envelopes[] = {
        {R"({"error":{"success":false,"errorCode":-123,"errorText":"no such thing","errorInfo":"info"}})", -123},
        {R"({"error":{"success":true,"errorCode":-123}})", 0},
        {R"({"error":{"errorCode":-77}})", -77},  // no "success": a failure
        {R"({"error":{"success":false}})", kNetworkServerError},
        {R"({"error":{"success":false,"errorCode":0}})", kNetworkServerError},
        {R"({"error":null})", kNetworkServerError},
        {R"({"error":"oops"})", kNetworkServerError},
    };
    for (const auto& [body, expected] : envelopes) {
        answerWith(body);
        const Failure f = failure([&] { curl.get("devices"); });
        EXPECT_EQ(f.code, expected) << body;
        if (expected == -123)
            EXPECT_NE(f.detail.find(R"("errorText":"no such thing","errorInfo":"info")"), std::string::npos) << f.detail;
    }
}

TEST_F(Transport, PutIsChunkedAndSettingsChangedBetweenRequestsReachTheNext) {
    curl.put("sync_1/PTP1/priority1", R"({"version":1,"data":{"priority1":"12"}})");
    EXPECT_EQ(seen(*sim, "method"), "PUT");
    EXPECT_EQ(seen(*sim, "body"), R"({"version":1,"data":{"priority1":"12"}})");
    EXPECT_EQ(seen(*sim, "", "Transfer-Encoding"), "chunked");
    EXPECT_EQ(seen(*sim, "", "Authorization"), "<absent>");
    curl.setCredentials("operator", "secret");
    curl.get("devices");
    EXPECT_EQ(seen(*sim, "", "Authorization"), "Basic b3BlcmF0b3I6c2VjcmV0");
    curl.setCredentials("", "");
    curl.setMediaType("application/json");
    curl.get("devices");
    EXPECT_EQ(seen(*sim, "", "Authorization"), "<absent>");
    EXPECT_EQ(seen(*sim, "", "Accept"), "application/json");
}

TEST_F(Transport, NetworkFailuresAndMissingSettings) {
    const long served = sim->served();
    tCURL noUri, noPrefix, impatient;
    noUri.initialize("", "tiktalwebs", 1000);
    EXPECT_EQ(failure([&] { noUri.get("devices"); }).code, kInvalidEndStationURI);
    noPrefix.initialize("http://" + sim->host(), "", 1000);
    EXPECT_EQ(failure([&] { noPrefix.get("devices"); }).code, kInvalidURIPrefix);
    EXPECT_EQ(sim->served(), served) << "nothing was sent";

    impatient.initialize("http://" + sim->host(), "tiktalwebs", 200);
    sim->next(R"({"delayMs":30000})");
    Failure f = failure([&] { impatient.get("devices"); });
    sim->release();
    EXPECT_EQ(f.code, kInternalSoftwareErrorUnknownNetworkError);
    EXPECT_NE(f.detail.find("\"CURLcode\":28"), std::string::npos) << f.detail;  // timed out

    TimeServiceSim gone;
    tCURL refused;
    refused.initialize("http://" + gone.host(), "tiktalwebs", 5000);
    gone.stop();
    f = failure([&] { refused.get("devices"); });
    EXPECT_EQ(f.code, kInternalSoftwareErrorUnknownNetworkError);
    EXPECT_NE(f.detail.find("\"CURLcode\":7"), std::string::npos) << f.detail;  // could not connect
}

}  // namespace
