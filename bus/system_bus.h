#pragma once

#include "bus/sd_bus_handles.h"

#include <chrono>
#include <string>

namespace nimbal::bus {

// The longest that a send, or the close of a connection, waits for the bus
// to take what is queued for it: a bus that accepted the connection and then
// stops reading must not hold the caller (and so the host) for ever.
inline constexpr std::chrono::milliseconds kWriteTimeout{2000};

// Starts a connection to the system bus: DBUS_SYSTEM_BUS_ADDRESS when it is
// set, the standard socket otherwise (sd-bus's own lookup). The connection
// may still be authenticating when this returns; null when it could not even
// be started, with the negative errno in `error`.
BusHandle openSystemBus(const std::string& description, int& error);

// Handles what the connection has pending (authentication, the greeting,
// a hang-up) without waiting. False once the connection is closed.
bool serviceConnection(sd_bus* bus);

// True once the connection is authenticated and greeted by the bus.
bool connectionReady(sd_bus* bus);

// Services the connection until it is ready, for at most `timeout`.
bool waitUntilReady(sd_bus* bus, std::chrono::milliseconds timeout);

// Services the connection until everything queued on it is written out, for
// at most `timeout`. 0 once nothing is left; -ETIMEDOUT when the bus did not
// take it in time (it stays queued); another negative errno, -ECONNRESET for
// a connection that closed meanwhile, when it cannot be written at all.
int flushWithin(sd_bus* bus, std::chrono::milliseconds timeout);

} // namespace nimbal::bus
