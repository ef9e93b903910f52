/*
 * Sets up the panel's httplib server. Before any route runs, a pre-routing check refuses a request
 * that lacks the token, names an unknown path, uses the wrong method, or POSTs to a read-only
 * panel. The routes then serve the embedded page files, a Chart.js script from the system, the two
 * GET answers and every POST under /api/. The handlers capture the token by value and PanelState
 * by reference, so the state must outlive the server.
 */
#include "server.h"

#include <fstream>
#include <iterator>

#include "api.h"
#include "page_files.h"

namespace panel {
namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kTokenHeader = "X-Tiktal-Token";
// The page's own files, passed on by a browser that had the token in the page's address.
constexpr const char* kCookie = "tiktal_panel_token";
// 8 MiB: a longer script is sent cut off at this size.
constexpr std::size_t kMaxChartScript = 8 << 20;
const char* const kChartScripts[] = {"/usr/share/javascript/chart.js/chart.umd.min.js",
                                     "/usr/share/javascript/chart.js/chart.min.js"};

bool sameText(const std::string& a, const std::string& b) {
    // Every byte position up to the shorter length is compared whatever the earlier ones gave, and
    // a difference in size alone makes the texts differ.
    unsigned char differ = a.size() != b.size();
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

std::string cookieToken(const httplib::Request& request) {
    const std::string cookies = request.get_header_value("Cookie");
    const std::string name = std::string(kCookie) + "=";
    // Walks "name=value" pairs split by ';' and skips leading spaces. In "a=1;
    // tiktal_panel_token=abc", the second pair starts after the space and gives "abc".
    for (std::size_t at = 0; at < cookies.size();) {
        at = cookies.find_first_not_of(' ', at);
        if (at == std::string::npos) break;
        const std::size_t end = std::min(cookies.find(';', at), cookies.size());
        if (cookies.compare(at, name.size(), name) == 0) return cookies.substr(at + name.size(), end - at - name.size());
        at = end + 1;
    }
    return {};
}

bool hasToken(const httplib::Request& request, const std::string& token) {
    // The cookie counts only outside /api/, so API requests must carry the token in the query or
    // in the X-Tiktal-Token header.
    const bool page = request.path.compare(0, 5, "/api/") != 0;
    return sameText(request.get_param_value("token"), token) ||
           sameText(request.get_header_value(kTokenHeader), token) || (page && sameText(cookieToken(request), token));
}

void sendJson(httplib::Response& response, const Answer& answer) {
    char* text = cJSON_PrintUnformatted(answer.body.get());
    // cJSON_PrintUnformatted returns null when it cannot allocate.
    if (!text) throw std::bad_alloc();
    response.status = answer.status;
    response.set_content(text, kJson);
    cJSON_free(text);
}

void refuse(httplib::Response& response, int status, const std::string& message, bool usage = false) {
    sendJson(response, refusal(status, message, usage));
}

// Token, method and read-only checks before any body is read; Unhandled passes the request on.
httplib::Server::HandlerResponse check(const httplib::Request& request, httplib::Response& response,
                                       const PanelState& state, const std::string& token) {
    using Handled = httplib::Server::HandlerResponse;
    // These headers go on every reply, refusals included.
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    // The token is checked first, so a request without it gets 403 even for a path that does not
    // exist.
    if (!hasToken(request, token)) refuse(response, 403, "missing or wrong token");
    else if (!isGetPath(request.path) && !isPostPath(request.path)) refuse(response, 404, "no such path");
    else if (request.method != (isGetPath(request.path) ? "GET" : "POST"))
        refuse(response, 405, request.path + " takes " + (isGetPath(request.path) ? "GET" : "POST"));
    else if (request.method == "POST" && state.readOnly) refuse(response, 403, "read-only panel");
    else return Handled::Unhandled;
    // Handled makes httplib send the refusal set above without running any route.
    return Handled::Handled;
}

void sendPageFile(const httplib::Request& request, httplib::Response& response, const char* name, const char* type,
                  const std::string& token) {
    // A name not found in kPageFiles leaves the body empty.
    for (std::size_t i = 0; i < kPageFileCount; ++i)
        if (std::string(kPageFiles[i].name) == name) response.set_content(kPageFiles[i].data, kPageFiles[i].size, type);
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; frame-ancestors 'none'");
    response.set_header("X-Frame-Options", "DENY");
    // Only the page itself sets the cookie. Its assets are fetched without the token in their
    // address and pass hasToken through this cookie.
    if (request.path == "/")
        response.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
}

void sendChartScript(httplib::Response& response) {
    for (const char* path : kChartScripts) {
        std::ifstream file(path, std::ios::binary);
        // The first path that opens is sent; if none opens, the reply is a JSON 404.
        if (!file) continue;
        std::string text;
        text.resize(kMaxChartScript);
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        // gcount is the number of bytes actually read, at most kMaxChartScript.
        text.resize(static_cast<std::size_t>(file.gcount()));
        response.set_content(text, "text/javascript");
        return;
    }
    refuse(response, 404, "libjs-chart.js is not installed");
}

}  // namespace

void configureServer(httplib::Server& server, PanelState& state, const std::string& token) {
    // SO_REUSEADDR alone: with cpp-httplib's default SO_REUSEPORT a second panel would share the port.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // httplib refuses bodies over kMaxBody before the POST handler runs. Reads and writes time out
    // after 5 seconds.
    server.set_payload_max_length(kMaxBody);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_pre_routing_handler([&state, token](const httplib::Request& request, httplib::Response& response) {
        return check(request, response, state, token);
    });
    server.Get("/", [token](const httplib::Request& request, httplib::Response& response) {
        sendPageFile(request, response, "index.html", "text/html; charset=utf-8", token);
    });
    server.Get("/assets/panel.js", [token](const httplib::Request& request, httplib::Response& response) {
        sendPageFile(request, response, "panel.js", "text/javascript; charset=utf-8", token);
    });
    server.Get("/assets/panel.css", [token](const httplib::Request& request, httplib::Response& response) {
        sendPageFile(request, response, "panel.css", "text/css; charset=utf-8", token);
    });
    server.Get("/lib/chart.js", [](const httplib::Request&, httplib::Response& response) { sendChartScript(response); });
    server.Get("/api/session", [&state](const httplib::Request&, httplib::Response& response) {
        sendJson(response, sessionAnswer(state));
    });
    server.Get("/api/state", [&state](const httplib::Request&, httplib::Response& response) {
        sendJson(response, stateAnswer(state));
    });
    // One route takes every POST under /api/. check() has already refused paths that are not POST
    // paths, and postAnswer chooses the answer by path.
    server.Post("/api/.*", [&state](const httplib::Request& request, httplib::Response& response) {
        try {
            const cli::Json body = parseBody(request.get_header_value("Content-Type"), request.body);
            sendJson(response, postAnswer(state, request.path, body.get()));
        } catch (const cli::UsageError& error) {
            refuse(response, 400, error.what(), true);
        }
    });
}

}  // namespace panel
