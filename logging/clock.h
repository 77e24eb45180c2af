#pragma once

#include <cstdint>
#include <sys/time.h>

namespace zuda::detail {

// Wall-clock time as the framework sees it. Tests move it forward to reach
// the hourly segmentation check without waiting an hour.
void wallClock(struct timeval& now);
std::int32_t wallClockSeconds();

namespace test_seam {
void shiftClock(std::int64_t seconds);
} // namespace test_seam

} // namespace zuda::detail
