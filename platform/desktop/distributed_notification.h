#pragma once

#include <chrono>
#include <string>

namespace nimbal::platform {

// Where a distributed notification travels: a signal `Posted` with the
// arguments (name, object), both strings, on the system bus, which reaches
// listeners of every session on the machine.
inline constexpr const char* kNotificationPath = "/com/orvane/DistributedNotification";
inline constexpr const char* kNotificationInterface = "com.orvane.DistributedNotification";
inline constexpr const char* kNotificationMember = "Posted";

// The longest a post waits for the bus to greet the connection and take the
// signal: a bus that accepted the connection and then stops reading must not
// hold the caller.
inline constexpr std::chrono::milliseconds kNotificationPostTimeout{2000};

// Posts the notification `name` with the sender string `object` to all
// listening processes. Like the platform's own post it reports nothing: a
// bus that cannot be reached, or does not take the signal in time, simply
// delivers nothing.
void postDistributedNotification(const std::string& name, const std::string& object);

} // namespace nimbal::platform
