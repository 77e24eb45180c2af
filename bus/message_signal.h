#pragma once

#include "bus/bus_channels.h"

#include <systemd/sd-bus.h>

namespace nimbal::bus {

// Puts one Message signal on `channel` and writes it out before returning.
// 0, or a negative errno: -EINVAL for a text that is not UTF-8 (D-Bus strings
// must be), -ENOTCONN or -ECONNRESET for a connection that is gone.
int emitMessageSignal(sd_bus* bus, const BusChannel& channel, const char* client, const char* type,
                      const char* payload);

} // namespace nimbal::bus
