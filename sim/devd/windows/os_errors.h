// The OS errors the daemon answers on Windows: the error codes GetLastError gives the caller of
// DeviceIoControl.
#pragma once

namespace devd {

inline constexpr int kInvalidMessage = 87;  // ERROR_INVALID_PARAMETER: a refused message
inline constexpr int kWaitCancelled = 995;  // ERROR_OPERATION_ABORTED: a cancelled wait's second answer
inline constexpr int kNoSuchWait = 2;  // ERROR_FILE_NOT_FOUND: a cancel of a wait that is not armed

}  // namespace devd
