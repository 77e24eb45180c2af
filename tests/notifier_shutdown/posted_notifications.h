#pragma once

#include "bus/sd_bus_handles.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace nimbal::test {

struct PostedNotification {
    std::string name;
    std::string object;
};

// Listens on the current DBUS_SYSTEM_BUS_ADDRESS for distributed
// notifications: Posted signals of com.orvane.DistributedNotification at
// /com/orvane/DistributedNotification.
class PostedNotifications {
public:
    // Subscribed once this returns; throws when it cannot subscribe.
    PostedNotifications();
    PostedNotifications(const PostedNotifications&) = delete;
    PostedNotifications& operator=(const PostedNotifications&) = delete;
    ~PostedNotifications();

    // The next notification, waiting at most `timeout`.
    std::optional<PostedNotification> next(std::chrono::milliseconds timeout);

private:
    static int onPosted(sd_bus_message* message, void* self, sd_bus_error* error);

    bus::BusHandle bus_;
    bus::SlotHandle match_;
    std::deque<PostedNotification> arrived_;
};

} // namespace nimbal::test
