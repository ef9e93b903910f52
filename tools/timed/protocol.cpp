/*
 * Turns one decoded request into an HTTP status and a JSON body. answer checks that the texts are
 * valid UTF-8. route then splits the path after kServicePrefix into segments and picks an
 * operation by segment count and method, and the TimeService does the work. Results are wrapped as
 * {"data": ...} by data. Any ServiceFailure thrown on the way, or any other std::exception as a
 * 500, becomes the error envelope built by failed.
 */
#include "protocol.h"

#include "failure.h"
#include "support/casefold.h"

#include <vector>

namespace timed {
namespace {

// release hands the cJSON tree to body, so it is freed once, together with it.
Answer data(Json members) {
    Json body(cJSON_CreateObject());
    cJSON_AddItemToObject(body.get(), "data", members.release());
    return {200, std::move(body)};
}

Answer failed(const ServiceFailure& failure) {
    Json body(cJSON_CreateObject());
    cJSON* error = cJSON_AddObjectToObject(body.get(), "error");
    cJSON_AddFalseToObject(error, "success");
    cJSON_AddNumberToObject(error, "errorCode", static_cast<double>(failure.errorCode));
    cJSON_AddStringToObject(error, "errorText", failure.text.c_str());
    cJSON_AddStringToObject(error, "errorInfo", failure.info.c_str());
    return {failure.httpStatus, std::move(body)};
}

// Splits on every '/' and keeps empty names: "a/b" gives ["a","b"], "a/" gives ["a",""] and ""
// gives [""]. The result therefore always has at least one element.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t end; (end = path.find('/', start)) != std::string::npos; start = end + 1)
        names.push_back(path.substr(start, end - start));
    names.push_back(path.substr(start));
    return names;
}

Answer deviceList(const TimeService& service) {
    const std::string entry = "/tiktal/" + service.device();
    Json body(cJSON_CreateObject());
    cJSON_AddItemToArray(cJSON_AddArrayToObject(body.get(), "devices"), cJSON_CreateString(entry.c_str()));
    return {200, std::move(body)};
}

Answer serviceAttributes(TimeService& service, const Request& request) {
    Json all = service.serviceAttributes();
    if (!request.hasAttribute) return data(std::move(all));
    // Detaching moves the member out of all, so it can go into a fresh object without being copied
    // or freed twice; the lookup is case-sensitive.
    cJSON* value = cJSON_DetachItemFromObjectCaseSensitive(all.get(), request.attribute.c_str());
    if (!value) throw notFound("Unknown service attribute", request.attribute);
    Json one(cJSON_CreateObject());
    cJSON_AddItemToObject(one.get(), request.attribute.c_str(), value);
    return data(std::move(one));
}

// The text a PUT carries: {"version":1,"data":{"KEY":"text"}}.
std::string writtenText(const std::string& body, const std::string& key) {
    const Json request = parseJson(body);
    const cJSON* version = cJSON_GetObjectItemCaseSensitive(request.get(), "version");
    const cJSON* members = cJSON_GetObjectItemCaseSensitive(request.get(), "data");
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(members, key.c_str());
    // The version must be the number 1 and the key's member a string, so a number or null as the
    // value is refused.
    if (!cJSON_IsNumber(version) || version->valuedouble != 1 || !cJSON_IsString(value))
        throw badRequest("Malformed request body", "expected {\"version\":1,\"data\":{\"" + key + "\":\"text\"}}");
    return value->valuestring;
}

Answer route(TimeService& service, const Request& request) {
    // Example: "<prefix>dev/tr/key" gives ["dev","tr","key"]. names[0] always exists, because
    // segments never returns an empty list.
    const std::vector<std::string> names = segments(request.path.substr(std::string(kServicePrefix).size()));
    const bool get = request.method == "GET", put = request.method == "PUT";
    // The device list is checked before the device name, so it answers whatever the device is
    // called.
    if (names.size() == 1 && names[0] == "devices" && get) return deviceList(service);
    if (names[0] != service.device()) throw notFound("Unknown device", names[0]);
    if (names.size() == 1 && get) return serviceAttributes(service, request);
    if (names.size() == 2 && get) return data(service.timeReference(names[1]));
    if (names.size() == 3 && get) return data(service.member(names[1], names[2]));
    if (names.size() == 2 && put && names[1] == "persist") {
        service.persist();
        return data(Json(cJSON_CreateObject()));
    }
    if (names.size() == 3 && put) {
        service.write(names[1], names[2], writtenText(request.body, names[2]));
        return data(Json(cJSON_CreateObject()));
    }
    // More than three segments is an unknown path (404). Anything else that reaches here is a
    // known path with the wrong method or name, such as DELETE on a reference or PUT on
    // "dev/other" (405).
    throw ServiceFailure{names.size() > 3 ? 404 : 405, -405, "No such operation", request.method + " " + request.path};
}

}  // namespace

Answer answer(TimeService& service, const Request& request) {
    try {
        for (const std::string* text : {&request.path, &request.attribute, &request.body})
            if (!support::isValidUtf8(*text)) throw badRequest("Not valid UTF-8", "");
        return route(service, request);
    } catch (const ServiceFailure& failure) {
        return failed(failure);
    } catch (const std::exception& e) {
        return failed({500, -500, "Internal error", e.what()});
    }
}

}  // namespace timed
