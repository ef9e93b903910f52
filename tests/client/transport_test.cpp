// The HTTP transport against the time-service simulator, over real sockets with real libcurl
// loaded from the shared directory of the build.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <memory>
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

std::string member(const std::string& json, const char* path1, const char* path2 = nullptr) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* item = cJSON_GetObjectItem(root, path1);
    if (path2) item = cJSON_GetObjectItem(item, path2);
    std::string text = cJSON_IsString(item) ? item->valuestring : item ? "<present>" : "<absent>";
    cJSON_Delete(root);
    return text;
}

// Queues a directive that answers the next request with exactly `body`.
void answerWith(TimeServiceSim& sim, const std::string& body) {
    cJSON* directive = cJSON_CreateObject();
    cJSON_AddStringToObject(directive, "body", body.c_str());
    char* text = cJSON_PrintUnformatted(directive);
    sim.next(text);
    cJSON_free(text);
    cJSON_Delete(directive);
}

class Transport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new TimeServiceSim(); }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    void SetUp() override {
        sim->reset();
        curl.initialize("http://" + sim->host(), "tiktalwebs", 5000);
        curl.setMediaType(kMediaType);
    }

    static TimeServiceSim* sim;
    tCURL curl;
};

TimeServiceSim* Transport::sim = nullptr;

TEST_F(Transport, ReturnsTheResultMemberByteForByteOrTheWholeBody) {
    const std::string devices = curl.get("devices");
    EXPECT_EQ(member(devices, "devices"), "<present>") << devices;
    EXPECT_EQ(member(sim->lastRequest(), "path"), "/tiktalwebs/devices");
    EXPECT_EQ(member(sim->lastRequest(), "headers", "Accept"), kMediaType);
    EXPECT_EQ(member(sim->lastRequest(), "headers", "Content-Type"), kMediaType);

    answerWith(*sim, R"({ "x":1, "result" :  { "a" : [1,  2] ,"b":"}"} , "y":2})");
    EXPECT_EQ(curl.get("devices"), R"({ "a" : [1,  2] ,"b":"}"})");
    sim->next(R"({"wrapResult":true})");
    const std::string wrapped = curl.get("devices");
    cJSON* a = cJSON_Parse(wrapped.c_str());
    cJSON* b = cJSON_Parse(devices.c_str());
    EXPECT_TRUE(cJSON_Compare(a, b, true)) << wrapped;
    cJSON_Delete(a);
    cJSON_Delete(b);
}

TEST_F(Transport, ClassifiesEveryHttpStatusBand) {
    const std::pair<int, std::int32_t> codes[] = {
        {202, kNetworkClientInProgress},       {400, kNetworkClientBadRequestError},
        {401, kNetworkClientUnauthorizedError}, {404, kNetworkClientNotFoundError},
        {408, kNetworkClientRequestTimeoutError}, {415, kNetworkClientUnsupportedMediaType},
        {403, kNetworkClientError},            {418, kNetworkClientError},
        {498, kNetworkClientError},            {500, kNetworkServerError},
        {503, kNetworkServerError},            {598, kNetworkServerError},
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

TEST_F(Transport, ABodyThatIsNotOneJsonValueFails) {
    const std::pair<const char*, int> bodies[] = {
        {"", 1}, {"<html>busy</html>", 1}, {"\"abc", 2}, {"{\"a\":1", 3}, {"[1,2", 4},
        {"{\"a\" 1}", 5}, {"{\"a\":1 \"b\":2}", 6}, {"\"\\q\"", 7}, {"[1,]", 8}, {"{} x", 9},
    };
    for (const auto& [body, scanError] : bodies) {
        answerWith(*sim, body);
        const Failure f = failure([&] { curl.put("sync_1/persist", ""); });
        EXPECT_EQ(f.code, kInvalidJSONResponseFromServer) << body;
        EXPECT_NE(f.detail.find("\"jsonz_ErrorCode\":" + std::to_string(scanError)), std::string::npos)
            << body << " " << f.detail;
    }
}

TEST_F(Transport, TheEnvelopeErrorDecides) {
    sim->next(R"({"error":{"success":false,"errorCode":-123,"errorText":"no such thing","errorInfo":"info"}})");
    Failure f = failure([&] { curl.get("devices"); });
    EXPECT_EQ(f.code, -123);
    EXPECT_NE(f.detail.find("\"errorText\":\"no such thing\""), std::string::npos) << f.detail;
    EXPECT_NE(f.detail.find("\"errorInfo\":\"info\""), std::string::npos) << f.detail;

    sim->next(R"({"error":{"success":true,"errorCode":-123}})");
    EXPECT_EQ(failure([&] { curl.get("devices"); }).code, 0);
    sim->next(R"({"error":{"errorCode":-77}})");  // no "success": a failure
    EXPECT_EQ(failure([&] { curl.get("devices"); }).code, -77);
    // A failure without a code of its own is still a failure, never status 0.
    for (const char* body : {R"({"error":{"success":false}})", R"({"error":{"success":false,"errorCode":0}})",
                             R"({"error":null})", R"({"error":"oops"})"}) {
        answerWith(*sim, body);
        EXPECT_EQ(failure([&] { curl.get("devices"); }).code, kNetworkServerError) << body;
    }
}

TEST_F(Transport, PutSendsItsBodyChunkedAndByteExact) {
    const std::string body = R"({"version":1,"data":{"priority1":"12"}})";
    curl.put("sync_1/PTP1/priority1", body);
    const std::string last = sim->lastRequest();
    EXPECT_EQ(member(last, "method"), "PUT");
    EXPECT_EQ(member(last, "body"), body);
    EXPECT_EQ(member(last, "headers", "Transfer-Encoding"), "chunked");
    EXPECT_EQ(member(last, "headers", "Content-Type"), kMediaType);
    curl.put("sync_1/persist", "");
    EXPECT_EQ(member(sim->lastRequest(), "body"), "");
    EXPECT_EQ(member(sim->lastRequest(), "headers", "Authorization"), "<absent>");

    curl.setCredentials("operator", "secret");
    curl.get("devices");
    EXPECT_EQ(member(sim->lastRequest(), "headers", "Authorization"), "Basic b3BlcmF0b3I6c2VjcmV0");
    // Settings changed between requests of one handle reach the next request.
    curl.setCredentials("", "");
    curl.setMediaType("application/json");
    curl.get("devices");
    EXPECT_EQ(member(sim->lastRequest(), "headers", "Authorization"), "<absent>");
    EXPECT_EQ(member(sim->lastRequest(), "headers", "Accept"), "application/json");
}

TEST_F(Transport, NetworkFailuresAndMissingSettings) {
    // A port that nothing listens on: bind one, then close it.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    tCURL refused;
    refused.initialize("http://127.0.0.2:" + std::to_string(ntohs(address.sin_port)), "tiktalwebs", 5000);
    Failure f = failure([&] { refused.get("devices"); });
    EXPECT_EQ(f.code, kInternalSoftwareErrorUnknownNetworkError);
    EXPECT_NE(f.detail.find("\"CURLcode\":7"), std::string::npos) << f.detail;  // could not connect

    const long served = sim->served();
    tCURL noUri;
    noUri.initialize("", "tiktalwebs", 1000);
    EXPECT_EQ(failure([&] { noUri.get("devices"); }).code, kInvalidEndStationURI);
    tCURL noPrefix;
    noPrefix.initialize("http://" + sim->host(), "", 1000);
    EXPECT_EQ(failure([&] { noPrefix.get("devices"); }).code, kInvalidURIPrefix);
    EXPECT_EQ(sim->served(), served);

    tCURL impatient;
    impatient.initialize("http://" + sim->host(), "tiktalwebs", 200);
    sim->next(R"({"delayMs":30000})");
    f = failure([&] { impatient.get("devices"); });
    sim->release();
    EXPECT_EQ(f.code, kInternalSoftwareErrorUnknownNetworkError);
    EXPECT_NE(f.detail.find("\"CURLcode\":28"), std::string::npos) << f.detail;  // timed out
}

}  // namespace
