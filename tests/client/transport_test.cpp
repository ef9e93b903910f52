// The HTTP transport against the time-service simulator, over real sockets with real libcurl from
// the shared directory of the build: what sessions cannot show (the internal status of each HTTP
// status band, scanner errors, credentials, missing settings).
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
    const cJSON* item =
        cJSON_GetObjectItem(header ? cJSON_GetObjectItem(root, "headers") : root, header ? header : name);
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

TEST_F(Transport, ReturnsTheResultMemberByteForByteAndRefusesABodyThatIsNotOneJsonValue) {
    EXPECT_NE(curl.get("devices").find("\"devices\""), std::string::npos);
    EXPECT_EQ(seen(*sim, "path"), "/tiktalwebs/devices");
    EXPECT_EQ(seen(*sim, "", "Accept"), kMediaType);
    EXPECT_EQ(seen(*sim, "", "Content-Type"), kMediaType);
    answerWith(R"({ "x":1, "result" :  { "a" : [1,  2] ,"b":"}"} , "y":2})");
    EXPECT_EQ(curl.get("devices"), R"({ "a" : [1,  2] ,"b":"}"})");
    // A body that is not one JSON value fails with the scanner's error, which the details carry.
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

TEST_F(Transport, ClassifiesEveryHttpStatusBand) {
    const auto get = [&](int status, std::string* answer) {
        sim->next(R"({"status":)" + std::to_string(status) + R"(,"body":"{\"result\":{\"ok\":1}}"})");
        return failure([&] { *answer = curl.get("devices"); });
    };
    const std::pair<int, std::int32_t> failures[] = {
        {202, kNetworkClientInProgress},
        {400, kNetworkClientBadRequestError},
        {401, kNetworkClientUnauthorizedError},
        {404, kNetworkClientNotFoundError},
        {408, kNetworkClientRequestTimeoutError},
        {415, kNetworkClientUnsupportedMediaType},
        {403, kNetworkClientError},
        {498, kNetworkClientError},
        {500, kNetworkServerError},
        {598, kNetworkServerError},
    };
    std::string answer;
    for (const auto& [status, expected] : failures) {
        const Failure f = get(status, &answer);
        EXPECT_EQ(f.code, expected) << "HTTP " << status;
        EXPECT_NE(f.detail.find("\"responseCode\":" + std::to_string(status)), std::string::npos) << f.detail;
    }
    for (int status : {200, 201, 203, 299, 499, 599, 600}) {
        EXPECT_EQ(get(status, &answer).code, 0) << "HTTP " << status;
        EXPECT_EQ(answer, R"({"ok":1})") << "HTTP " << status;
    }
}

TEST_F(Transport, PutIsChunkedAndCredentialsGoOnlyOnceSet) {
    curl.put("sync_1/PTP1/priority1", R"({"version":1,"data":{"priority1":"12"}})");
    EXPECT_EQ(seen(*sim, "", "Transfer-Encoding"), "chunked");
    EXPECT_EQ(seen(*sim, "", "Authorization"), "<absent>");
    curl.setCredentials("operator", "secret");
    curl.get("devices");
    EXPECT_EQ(seen(*sim, "", "Authorization"), "Basic b3BlcmF0b3I6c2VjcmV0");
}

TEST_F(Transport, MissingSettingsFailBeforeAnythingIsSent) {
    const long served = sim->served();
    tCURL noUri, noPrefix;
    noUri.initialize("", "tiktalwebs", 1000);
    EXPECT_EQ(failure([&] { noUri.get("devices"); }).code, kInvalidEndStationURI);
    noPrefix.initialize("http://" + sim->host(), "", 1000);
    EXPECT_EQ(failure([&] { noPrefix.get("devices"); }).code, kInvalidURIPrefix);
    EXPECT_EQ(sim->served(), served);
}

}  // namespace
