/*
 * Builds a signal carrying three strings, sends it and then flushes the connection. Each step runs
 * only if the one before it succeeded, and the first negative errno goes back to the caller.
 */
#include "bus/message_signal.h"

#include "bus/sd_bus_handles.h"
#include "bus/system_bus.h"

#include <cerrno>

namespace nimbal::bus {
namespace {

int newMessageSignal(sd_bus* bus, const BusChannel& channel, const char* client, const char* type,
                     const char* payload, MessageHandle& message) {
    sd_bus_message* made = nullptr;
    const int result =
        sd_bus_message_new_signal(bus, &made, channel.path, channel.interface, kMessageMember);
    if (result < 0) {
        return result;
    }
    // Owned before the append, so a failed append still releases the message.
    message.reset(made);
    return sd_bus_message_append(message.get(), kMessageSignature, client, type, payload);
}

int writeOut(sd_bus* bus) {
    const int result = flushWithin(bus, kWriteTimeout);
    if (result == -ETIMEDOUT) {
        // A closed connection is no longer ready, so BusCloser will not spend a second
        // kWriteTimeout flushing it.
        sd_bus_close(bus);
    }
    return result;
}

} // namespace

int emitMessageSignal(sd_bus* bus, const BusChannel& channel, const char* client, const char* type,
                      const char* payload) {
    MessageHandle message;
    int result = newMessageSignal(bus, channel, client, type, payload, message);
    if (result < 0) {
        return result;
    }
    // Success may mean only that the signal was queued, hence the flush below.
    result = sd_bus_send(bus, message.get(), nullptr);
    if (result < 0) {
        return result;
    }
    return writeOut(bus);
}

} // namespace nimbal::bus
