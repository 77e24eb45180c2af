/*
 * Adds a process-wide shift in whole seconds, zero until shiftClock changes it, to the system's
 * wall clock, so that both readers of the time agree.
 */
#include "logging/clock.h"

#include <atomic>

namespace zuda::detail {
namespace {
std::atomic<std::int64_t> clockShift{0};
} // namespace

void wallClock(struct timeval& now) {
    ::gettimeofday(&now, nullptr);
    now.tv_sec += static_cast<time_t>(clockShift.load(std::memory_order_relaxed));
}

std::int32_t wallClockSeconds() {
    struct timeval now {};
    wallClock(now);
    return static_cast<std::int32_t>(now.tv_sec);
}

namespace test_seam {
// Shifts add up: calls with 3600 and 60 leave the clock 3660 seconds ahead.
void shiftClock(std::int64_t seconds) {
    clockShift.fetch_add(seconds);
}
} // namespace test_seam

} // namespace zuda::detail
