/*
 * Builds the service's failure values. Library error codes travel with HTTP status 200. The 404
 * and 400 failures use their own status, negated, as error code and carry the caller's text as
 * message.
 */
#include "failure.h"

#include <tiktal/tiktal.h>

namespace timed {

ServiceFailure notSupported(const std::string& info) {
    return {200, tiktalerr_nsupAttr, "Not supported by linuxptp", info};
}

ServiceFailure notAvailable(const std::string& info) {
    return {200, tiktalerr_attrNotAvailable, "The time reference's ptp4l instance does not answer", info};
}

ServiceFailure readOnlyFailure(const std::string& info) { return {200, tiktalerr_attrReadonly, "Read-only", info}; }

ServiceFailure valueNotSupported(const std::string& info) {
    return {200, tiktalerr_nsupAttrValue, "Value not supported", info};
}

ServiceFailure notFound(const std::string& what, const std::string& info) { return {404, -404, what, info}; }

ServiceFailure badRequest(const std::string& what, const std::string& info) { return {400, -400, what, info}; }

}  // namespace timed
