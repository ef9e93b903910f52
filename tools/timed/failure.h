// A request the service cannot carry out: the HTTP status and the error envelope's members.
#pragma once

#include <string>

namespace timed {

struct ServiceFailure {
    int httpStatus;
    long errorCode;
    std::string text;
    std::string info;
};

// Errors a caller of the library can meet with valid calls travel with HTTP 200 in the error
// envelope, so that their code reaches the caller; 4xx statuses are for requests no caller of the
// library sends (unknown paths, malformed bodies) and for clients that are not allowed.
ServiceFailure notSupported(const std::string& info);     // the attribute has no source in linuxptp
ServiceFailure notAvailable(const std::string& info);     // the instance is disabled, down or silent
ServiceFailure readOnlyFailure(const std::string& info);  // the attribute or the whole service
ServiceFailure valueNotSupported(const std::string& info);
ServiceFailure notFound(const std::string& what, const std::string& info);    // HTTP 404
ServiceFailure badRequest(const std::string& what, const std::string& info);  // HTTP 400

}  // namespace timed
