#pragma once

#include "bus/sd_bus_handles.h"

#include <chrono>
#include <string>

namespace nimbal::bus {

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

} // namespace nimbal::bus
