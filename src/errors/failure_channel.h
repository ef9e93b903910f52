// The failure channel: the details of each failure an export returns, told outside the C
// interface to whoever set TIKTAL_DEBUG.
#pragma once

#include <cstdint>

#include "errors/zrerr.h"

namespace zrerr {

// Tells `failure`, returned as `status`, as one JSON line on the channel; nothing when it is off.
void tellFailure(const ExceptionBase& failure, std::int32_t status) noexcept;

}  // namespace zrerr
