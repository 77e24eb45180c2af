#include "logging/writing/clock.h"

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
    return wrappedSeconds(static_cast<std::int64_t>(now.tv_sec));
}

namespace {

// The 32-bit two's complement reading of `bits`, spelt out: before C++20 a
// plain conversion of a value above INT32_MAX is the compiler's choice.
std::int32_t asSigned(std::uint32_t bits) {
    constexpr std::uint32_t kSignBit = 0x80000000U;
    return bits < kSignBit ? static_cast<std::int32_t>(bits)
                           : -static_cast<std::int32_t>(~bits) - 1;
}

} // namespace

std::int32_t wrappedSeconds(std::int64_t seconds) {
    return asSigned(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

std::int32_t secondsFrom(std::int32_t earlier, std::int32_t later) {
    return asSigned(static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier));
}

namespace test_seam {
void shiftClock(std::int64_t seconds) {
    clockShift.fetch_add(seconds);
}
} // namespace test_seam

} // namespace zuda::detail
