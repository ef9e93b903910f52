// The requests of the JSON interface. Values are checked as the command checks them, before any call.
#include "api.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "attribute_access.h"
#include "debug_channel.h"
#include "support/casefold.h"

namespace panel {
namespace {

// The GET paths that isGetPath accepts.
const char* const kGetPaths[] = {"/", "/assets/panel.js", "/assets/panel.css", "/lib/chart.js", "/api/session", "/api/state"};
// The POST paths that isPostPath accepts; postAnswer tells them apart by comparing the text.
const char* const kPostPaths[] = {"/api/set", "/api/get", "/api/persist", "/api/reset", "/api/route"};

cli::Json okJson() {
    cli::Json json(cJSON_CreateObject());
    cJSON_AddBoolToObject(json.get(), "ok", true);
    return json;
}

// A member of the body: a text (an absent or null one when `optional`, as none).
const char* textMember(const cJSON* body, const char* name, bool optional) {
    // Names are matched case-sensitively.
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(body, name);
    if (optional && (!member || cJSON_IsNull(member))) return nullptr;
    if (!cJSON_IsString(member))
        throw cli::UsageError(std::string("\"") + name + "\" must be a string" + (optional ? " or null" : ""));
    // The text is checked as UTF-8 before any use, so a library call never receives invalid text.
    if (!support::isValidUtf8(member->valuestring)) throw cli::UsageError(std::string("\"") + name + "\" is not valid UTF-8");
    return member->valuestring;
}

// An absent member counts as false; any value other than true or false is refused.
bool flagMember(const cJSON* body, const char* name) {
    const cJSON* member = cJSON_GetObjectItemCaseSensitive(body, name);
    if (!member) return false;
    if (!cJSON_IsBool(member)) throw cli::UsageError(std::string("\"") + name + "\" must be true or false");
    return cJSON_IsTrue(member);
}

// One of `words`, the first by default when the member is absent.
std::string choiceMember(const cJSON* body, const char* name, std::initializer_list<const char*> words) {
    // The member is read as required, so an absent or non-text member is refused before the words
    // are compared. The comparison is exact and case-sensitive.
    const char* text = textMember(body, name, false);
    for (const char* word : words)
        if (std::string(text) == word) return text;
    std::string names;
    // With the words connect and disconnect, the message reads "action" must be "connect" or
    // "disconnect".
    for (const char* word : words) names += std::string(names.empty() ? "" : " or ") + "\"" + word + "\"";
    throw cli::UsageError(std::string("\"") + name + "\" must be " + names);
}

std::string argumentText(const char* item, const cli::Attribute& attribute, const std::string* value) {
    // The arguments as the call text shows them: without an item it reads VI_NULL, NAME, VALUE,
    // and for a read the value part is left out.
    return (item ? "\"" + std::string(item) + "\", " : "VI_NULL, ") + attribute.name + (value ? ", " + *value : "");
}

Answer attributeAnswer(PanelState& state, const cJSON* body, bool set) {
    const cli::Attribute attribute = cli::resolveAttribute(textMember(body, "attribute", false), "");
    const char* item = textMember(body, "item", true);
    cli::requireItem(attribute, item != nullptr, "\"item\"");
    if (set) {
        cli::requireWritable(attribute);
        // The value is parsed and formatted before the write, so a refused value throws UsageError
        // (400) and no library call is made.
        const cli::Value value = cli::parseValue(attribute, textMember(body, "value", false));
        const std::string shown = cli::formatValue(attribute, value);
        state.call(cli::accessorName(attribute.type, true), argumentText(item, attribute, &shown),
                   [&] { cli::write(state.session.vi(), item, attribute.id, value); });
    }
    Answer answer{200, okJson()};
    // A write is followed by a read, so the answer holds the value read back from the session, not
    // the one that was sent.
    cJSON_AddItemToObject(answer.body.get(), "value", valueJson(attribute, readAttribute(state, attribute, item)));
    return answer;
}

Answer simpleCall(PanelState& state, const char* function, ViStatus (*call)(ViSession)) {
    // The function pointer is one of the library's calls that take only the session.
    state.call(function, "", [&] { cli::check(function, call(state.session.vi())); });
    return {200, okJson()};
}

Answer routeAnswer(PanelState& state, const cJSON* body) {
    const bool connect = choiceMember(body, "action", {"connect", "disconnect"}) == "connect";
    Route route;
    route.clock = choiceMember(body, "kind", {"trigger", "clock"}) == "clock";
    route.src = textMember(body, "src", false);
    route.dest = textMember(body, "dest", false);
    route.invert = flagMember(body, "invert");
    const char* syncClock = textMember(body, "syncClock", true);
    route.syncClock = syncClock ? syncClock : "";
    const ViSession vi = state.session.vi();
    // These pointers point into route's strings, which stay alive until the end of the function,
    // past the call that uses them.
    const char *src = route.src.c_str(), *dest = route.dest.c_str();
    // The call text shows only source and destination, even for a trigger route with syncClock or
    // invert.
    const std::string arguments = "\"" + route.src + "\", \"" + route.dest + "\"";
    if (connect && route.clock)
        state.call("tiktal_ConnectClkTerminals", arguments,
                   [&] { cli::check("tiktal_ConnectClkTerminals", tiktal_ConnectClkTerminals(vi, src, dest)); });
    else if (connect)
        state.call("tiktal_ConnectTrigTerminals", arguments, [&] {
            cli::check("tiktal_ConnectTrigTerminals",
                       tiktal_ConnectTrigTerminals(vi, src, dest, route.syncClock.c_str(), route.invert ? 1 : 0, 0));
        });
    else if (route.clock)
        state.call("tiktal_DisconnectClkTerminals", arguments,
                   [&] { cli::check("tiktal_DisconnectClkTerminals", tiktal_DisconnectClkTerminals(vi, src, dest)); });
    else
        state.call("tiktal_DisconnectTrigTerminals", arguments,
                   [&] { cli::check("tiktal_DisconnectTrigTerminals", tiktal_DisconnectTrigTerminals(vi, src, dest)); });
    // The panel's list of its routes: the disconnected ones, and any other at that end, go.
    auto& routes = state.routes;
    // Runs after the call, for a connect or a disconnect. It removes every entry of the same kind,
    // source and destination, and a connect adds the new one back, so the list holds at most one
    // entry for each such triple.
    routes.erase(std::remove_if(routes.begin(), routes.end(), [&](const Route& made) {
                     return made.clock == route.clock && made.src == route.src && made.dest == route.dest;
                 }),
                 routes.end());
    if (connect) routes.push_back(route);
    return {200, okJson()};
}

// The answer of `work`, with its failures as answers: a refused value (400) or a failed call.
Answer guarded(PanelState& state, const std::function<Answer()>& work) {
    // One lock for the whole request, failures included, so requests on the shared session run one
    // at a time.
    const std::lock_guard<std::mutex> hold(state.mutex);
    cli::FailureLog log;
    try {
        return work();
    } catch (const cli::UsageError& error) {
        // A refused value answers HTTP 400 with "usage": true.
        return refusal(400, error.what(), true);
    } catch (const cli::StatusError& error) {
        // A failed library call still answers HTTP 200, with "ok": false and the status members.
        Answer answer{200, cli::Json(cJSON_CreateObject())};
        cJSON_AddBoolToObject(answer.body.get(), "ok", false);
        const cli::Json status = cli::statusJson(error.status, &error.function);
        // Detaching each child empties status, which ends the loop; each moved member keeps its
        // key (function, status, statusHex, message).
        while (cJSON* member = status->child)  // keeps its name
            cJSON_AddItemToArray(answer.body.get(), cJSON_DetachItemViaPointer(status.get(), member));
        cli::Json records = log.failures();
        // With no records the index is -1, cJSON_GetArrayItem returns null, and details becomes
        // JSON null.
        cJSON* last = cJSON_GetArrayItem(records.get(), cJSON_GetArraySize(records.get()) - 1);
        cJSON_AddItemToObject(answer.body.get(), "details", last ? cJSON_Duplicate(last, true) : cJSON_CreateNull());
        return answer;
    }
}

}  // namespace

// "usage" is added only for refused values, so other refusals leave that member out.
Answer refusal(int status, const std::string& message, bool usage) {
    Answer answer{status, cli::Json(cJSON_CreateObject())};
    cJSON_AddBoolToObject(answer.body.get(), "ok", false);
    if (usage) cJSON_AddBoolToObject(answer.body.get(), "usage", true);
    cJSON_AddStringToObject(answer.body.get(), "message", message.c_str());
    return answer;
}

cli::Json parseBody(const std::string& contentType, const std::string& body) {
    // Only the prefix is compared, so a type with parameters such as "application/json;
    // charset=utf-8" is accepted.
    if (contentType.compare(0, 16, "application/json") != 0)
        throw cli::UsageError("the body must be Content-Type: application/json");
    if (!support::isValidUtf8(body)) throw cli::UsageError("the body is not valid UTF-8");
    // cJSON would cut a text at an escaped NUL.
    if (body.find("\\u0000") != std::string::npos) throw cli::UsageError("the body holds U+0000");
    const char* end = nullptr;
    // A terminating NUL is not required; end receives the position after the parsed value.
    cli::Json json(cJSON_ParseWithLengthOpts(body.data(), body.size(), &end, false));
    // Only blanks may follow the object, so "{} {}" is refused. A body that does not parse gives a
    // null json and is refused by the object check.
    const bool trailing = end && std::string(end, body.data() + body.size()).find_first_not_of(" \t\r\n") != std::string::npos;
    if (!cJSON_IsObject(json.get()) || trailing) throw cli::UsageError("the body must be one JSON object");
    return json;
}

bool isGetPath(const std::string& path) {
    return std::find(std::begin(kGetPaths), std::end(kGetPaths), path) != std::end(kGetPaths);
}

bool isPostPath(const std::string& path) {
    return std::find(std::begin(kPostPaths), std::end(kPostPaths), path) != std::end(kPostPaths);
}

Answer sessionAnswer(PanelState& state) {
    Answer answer{200, okJson()};
    cJSON* json = answer.body.get();
    cJSON_AddStringToObject(json, "resource", state.resource.c_str());
    cJSON_AddStringToObject(json, "kind", kindName(state.kind));
    cJSON_AddBoolToObject(json, "readOnly", state.readOnly);
    // Indexed by Kind's numeric value, so the order of this array must follow the order of Kind's
    // members.
    const unsigned kinds[] = {cli::kSync, cli::kModule, cli::kTrace};
    cJSON* attributes = cJSON_AddArrayToObject(json, "attributes");
    for (const cli::AttributeInfo* row : cli::attributesOf(kinds[static_cast<int>(state.kind)])) {
        cJSON* entry = cJSON_CreateObject();
        cJSON_AddItemToArray(attributes, entry);
        cJSON_AddStringToObject(entry, "name", row->name);
        // The name after the TIKTAL_ATTR_ prefix; this relies on every attribute name starting
        // with that prefix.
        cJSON_AddStringToObject(entry, "short", row->name + std::char_traits<char>::length("TIKTAL_ATTR_"));
        cJSON_AddStringToObject(entry, "type", cli::typeName(row->type));
        // A read-only panel shows every attribute as not writable.
        cJSON_AddBoolToObject(entry, "writable", row->writable && !state.readOnly);
        cJSON_AddBoolToObject(entry, "needsItem", row->needsItem);
        cJSON_AddItemToObject(entry, "enumeration", cli::enumerationJson(row->enumeration));
    }
    return answer;
}

Answer stateAnswer(PanelState& state) {
    return guarded(state, [&]() -> Answer {
        switch (state.kind) {
        case Kind::Sync: return {200, syncState(state)};
        case Kind::Module: return {200, moduleState(state)};
        // The trace kind has no device state; it answers with the list of calls.
        case Kind::Trace: break;
        }
        Answer answer{200, okJson()};
        cJSON_AddItemToObject(answer.body.get(), "calls", state.calls.json().release());
        return answer;
    });
}

Answer postAnswer(PanelState& state, const std::string& path, const cJSON* body) {
    // Refused before the lock is taken, so a read-only panel makes no call on any POST path.
    if (state.readOnly) return refusal(403, "read-only panel");
    return guarded(state, [&] {
        if (path == "/api/set") return attributeAnswer(state, body, true);
        if (path == "/api/get") return attributeAnswer(state, body, false);
        if (path == "/api/persist") return simpleCall(state, "tiktal_PersistConfig", tiktal_PersistConfig);
        if (path == "/api/reset") return simpleCall(state, "tiktal_reset", tiktal_reset);
        // Any path not matched above, which among the POST paths is only /api/route, is handled as
        // a route.
        return routeAnswer(state, body);
    });
}

}  // namespace panel
