/*
 * Collects Posted signals from the system bus into a queue that tests read one at a time. The
 * callback runs while next() processes the bus, so signals are queued only during such a wait, in
 * order of arrival.
 */
#include "posted_notifications.h"

#include "bus/bus_wait.h"

#include <cstdint>
#include <stdexcept>

namespace nimbal::test {

PostedNotifications::PostedNotifications() {
    sd_bus* opened = nullptr;
    if (sd_bus_open_system(&opened) < 0) {
        throw std::runtime_error("cannot connect to the test's system bus");
    }
    bus_.reset(opened);
    sd_bus_slot* slot = nullptr;
    // The wire contract, spelled out here on its own so that the test holds
    // the library to it rather than to the library's constants.
    if (sd_bus_match_signal(bus_.get(), &slot, nullptr, "/com/orvane/DistributedNotification",
                            "com.orvane.DistributedNotification", "Posted", onPosted, this) < 0) {
        throw std::runtime_error("cannot subscribe to distributed notifications");
    }
    match_.reset(slot);
}

PostedNotifications::~PostedNotifications() {
    // Ends the subscription first, since by member order the queue would be destroyed before it
    // while the callback still points at this object.
    match_.reset();
}

int PostedNotifications::onPosted(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
    const char* name = nullptr;
    const char* object = nullptr;
    if (sd_bus_message_read(message, "ss", &name, &object) >= 0) {
        // Both strings belong to the message, so they are copied into the queue before it is
        // released.
        static_cast<PostedNotifications*>(self)->arrived_.push_back({name, object});
    }
    return 0;
}

std::optional<PostedNotification> PostedNotifications::next(std::chrono::milliseconds timeout) {
    if (!bus::processBusUntil(bus_.get(), timeout, [this] { return !arrived_.empty(); })) {
        return std::nullopt;
    }
    // One wait may queue several notifications; the others stay for later calls.
    PostedNotification first = std::move(arrived_.front());
    arrived_.pop_front();
    return first;
}

} // namespace nimbal::test
