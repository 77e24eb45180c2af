#pragma once

#include "bus/bus_channels.h"

#include <systemd/sd-bus.h>

namespace nimbal::bus {

// Puts one Message signal on `channel` and writes it out before returning,
// waiting at most kWriteTimeout (system_bus.h) for the bus to take it.
// 0, or a negative errno: -EINVAL for a text that is not UTF-8 (D-Bus strings
// must be), -ENOTCONN or -ECONNRESET for a connection that is gone,
// -ETIMEDOUT for a bus that did not take the signal in time. The connection
// is closed then, dropping the rest of the signal: sent later, it would
// contradict the failure reported now, and every later signal would queue
// behind it.
int emitMessageSignal(sd_bus* bus, const BusChannel& channel, const char* client, const char* type,
                      const char* payload);

} // namespace nimbal::bus
