#pragma once

#include "bus/bus_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace nimbal::test {

// A listener on the current DBUS_SYSTEM_BUS_ADDRESS, failing the test when
// it cannot subscribe.
inline std::unique_ptr<bus::BusListener> listenOnBus() {
    int error = 0;
    auto listener = bus::BusListener::subscribe(error);
    EXPECT_NE(listener, nullptr) << "cannot subscribe: " << error;
    return listener;
}

// Time for a message that was sent to arrive, and the wait that tells that
// nothing more is coming.
inline constexpr std::chrono::milliseconds kArrival{5000};
inline constexpr std::chrono::milliseconds kQuiet{300};

} // namespace nimbal::test
