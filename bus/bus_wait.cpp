/*
 * Alternates between processing the bus and sleeping until the caller's condition holds, measuring
 * all waits against one deadline.
 */
#include "bus/bus_wait.h"

#include <cstdint>

namespace nimbal::bus {

bool processBusUntil(sd_bus* bus, std::chrono::milliseconds timeout,
                     const std::function<bool()>& arrived) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    while (!arrived()) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return false;
        }
        // More may be pending, so the condition is tested again before any sleep. The deadline
        // counts only once nothing is left to process.
        if (processed > 0) {
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0 || sd_bus_is_open(bus) <= 0) {
            return false;
        }
        sd_bus_wait(bus, static_cast<std::uint64_t>(left.count()));
    }
    return true;
}

} // namespace nimbal::bus
