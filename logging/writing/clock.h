#pragma once

#include <cstdint>
#include <sys/time.h>

namespace zuda::detail {

// Wall-clock time as the framework sees it. Tests move it forward to reach
// the hourly segmentation check without waiting an hour.
void wallClock(struct timeval& now);
// The wall clock's second in 32 bits, as the log's check times are kept: it
// wraps from 2147483647 to -2147483648 on 2038-01-19 (and is exact again
// modulo 2^32 every 136 years). Compare two of them with secondsFrom only.
std::int32_t wallClockSeconds();

// A second count of the wall clock in 32 bits, wrapped modulo 2^32.
std::int32_t wrappedSeconds(std::int64_t seconds);

// How many seconds `later` comes after `earlier`, two wrapped second counts
// less than 68 years apart, across the wrap too: negative when `later` is
// the earlier time. (Their plain difference is off by 2^32 across the wrap.)
std::int32_t secondsFrom(std::int32_t earlier, std::int32_t later);

namespace test_seam {
void shiftClock(std::int64_t seconds);
} // namespace test_seam

} // namespace zuda::detail
