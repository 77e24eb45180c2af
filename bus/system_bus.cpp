/*
 * Opens, services, flushes and closes system bus connections. Opening only starts the handshake;
 * it advances as sd_bus_process runs, which is why the readiness checks service the connection
 * before they look at its state. The timed loops fix a deadline once and sleep in sd_bus_wait only
 * when there is nothing to process.
 */
#include "bus/system_bus.h"

#include <cerrno>
#include <cstdint>

namespace nimbal::bus {
namespace {

using Clock = std::chrono::steady_clock;

// What is left until `deadline`, for sd_bus_wait; 0 once it has passed.
std::uint64_t microsecondsUntil(Clock::time_point deadline) {
    // Rounds down, so less than a whole microsecond counts as passed.
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<std::uint64_t>(left.count()) : 0;
}

// 1 while messages wait in the write queue, 0 when none do, or the negative
// errno of a connection that closed with or without them.
int writePending(sd_bus* bus) {
    std::uint64_t queued = 0;
    const int result = sd_bus_get_n_queued_write(bus, &queued);
    if (result < 0) {
        return result;
    }
    if (sd_bus_is_open(bus) <= 0) {
        return -ECONNRESET;
    }
    return queued > 0 ? 1 : 0;
}

} // namespace

void BusCloser::operator()(sd_bus* bus) const {
    // The flush result is ignored, since the connection is closed either way.
    if (sd_bus_is_ready(bus) > 0) {
        flushWithin(bus, kWriteTimeout);
    }
    sd_bus_close_unref(bus);
}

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
    // An error from sd_bus_process only ends the loop; the answer rests on whether the connection
    // is still open.
    return sd_bus_is_open(bus) > 0;
}

bool connectionReady(sd_bus* bus) {
    return serviceConnection(bus) && sd_bus_is_ready(bus) > 0;
}

bool waitUntilReady(sd_bus* bus, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!connectionReady(bus)) {
        const std::uint64_t left = microsecondsUntil(deadline);
        // A closed connection can never become ready, so it ends the wait early. Even a zero
        // timeout gets one servicing pass first.
        if (left == 0 || sd_bus_is_open(bus) <= 0) {
            return false;
        }
        sd_bus_wait(bus, left);
    }
    return true;
}

int flushWithin(sd_bus* bus, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const int pending = writePending(bus);
        // Tested before the deadline, so a queue that empties just as time runs out still counts
        // as written.
        if (pending <= 0) {
            return pending;
        }
        const std::uint64_t left = microsecondsUntil(deadline);
        if (left == 0) {
            return -ETIMEDOUT;
        }
        int result = sd_bus_process(bus, nullptr);
        // Zero means no progress was possible, so sleep until the socket is usable or the time is
        // up. A wait that times out returns 0 as well, and the next round reports it unless the
        // queue has emptied.
        if (result == 0) {
            result = sd_bus_wait(bus, left);
        }
        if (result < 0) {
            return result;
        }
    }
}

} // namespace nimbal::bus
