// The time of a time reference's clock: the PTP hardware clock of its interface where it has one,
// else the system clock.
#pragma once

#include <cstdint>
#include <string>

namespace timed {

// Nanoseconds since the epoch of the interface's clock; the system clock for an empty name, an
// interface without a hardware clock, or one whose clock cannot be read.
std::int64_t clockNanoseconds(const std::string& interface);

}  // namespace timed
