// The OS errors the daemon answers on Linux: errno values, as the library's device channel reads
// them.
#pragma once

#include <cerrno>

namespace devd {

inline constexpr int kInvalidMessage = EINVAL;  // a refused message
inline constexpr int kWaitCancelled = ECANCELED;  // the second answer of a cancelled wait
inline constexpr int kNoSuchWait = ENOENT;  // a cancel of a wait that is not armed

}  // namespace devd
