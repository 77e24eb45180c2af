#pragma once

#include <cstdint>
#include <sys/time.h>

namespace zuda::detail {

// Wall-clock time as the framework sees it. Tests move it forward to reach
// the hourly segmentation check without waiting an hour.
void wallClock(struct timeval& now);
std::int32_t wallClockSeconds();

namespace testing {
void shiftClock(std::int64_t seconds);
} // namespace testing

} // namespace zuda::detail
