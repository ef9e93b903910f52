// The protocol under /tiktalwebs: the answer to one request, as an HTTP status and a JSON body
// ({"data": ...} or the error envelope).
#pragma once

#include "json.h"
#include "service.h"

#include <string>

namespace timed {

inline constexpr const char* kMediaType = "vnd.zr.tiktal.v1/json; charset=utf-8";
inline constexpr const char* kServicePrefix = "/tiktalwebs/";

struct Request {
    std::string method;
    std::string path;       // decoded, starting with kServicePrefix
    std::string attribute;  // of the query "?attribute=", decoded
    bool hasAttribute = false;
    std::string body;
};

struct Answer {
    int status = 200;
    Json body;
};

Answer answer(TimeService& service, const Request& request);

}  // namespace timed
