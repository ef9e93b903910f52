// The checks of the configuration's texts, shared by the parser and the instance files.
#pragma once

#include <string>

#include "settings.h"

struct cJSON;

namespace timed {

// The reference as the configuration file holds it; a number that is not a JSON number is
// written as a text.
cJSON* referenceJson(const TimeReferenceSettings& reference);

// The four kinds of time reference a ptp4l instance serves.
bool isReferenceType(const std::string& type);
// Whether the type is one of the two 802.1AS (gPTP) profiles.
bool isGptpType(const std::string& type);

// A ptp4l setting the daemon sets itself or that names a file or socket; the configuration may
// not give it.
bool isOwnedPtp4lKey(const std::string& key);

// The text as it appears in a message: quoted, non-printable bytes escaped, long ones cut.
std::string quoted(const std::string& text);

}  // namespace timed
