#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>

namespace nimbal::bus {

// Lets `bus` deliver what reaches it, handlers and all, until `arrived()`
// holds, waiting at most `timeout` in all. False when the time ran out first
// or the connection failed or closed.
bool processBusUntil(sd_bus* bus, std::chrono::milliseconds timeout,
                     const std::function<bool()>& arrived);

} // namespace nimbal::bus
