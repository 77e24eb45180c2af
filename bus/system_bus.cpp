#include "bus/system_bus.h"

#include <cstdint>

namespace nimbal::bus {

BusHandle openSystemBus(const std::string& description, int& error) {
    sd_bus* opened = nullptr;
    error = sd_bus_open_system_with_description(&opened, description.c_str());
    if (error < 0) {
        return BusHandle();
    }
    return BusHandle(opened);
}

bool serviceConnection(sd_bus* bus) {
    int processed = 0;
    do {
        processed = sd_bus_process(bus, nullptr);
    } while (processed > 0);
    return sd_bus_is_open(bus) > 0;
}

bool connectionReady(sd_bus* bus) {
    return serviceConnection(bus) && sd_bus_is_ready(bus) > 0;
}

bool waitUntilReady(sd_bus* bus, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    while (!connectionReady(bus)) {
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
