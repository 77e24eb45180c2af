#include "bus/message_signal.h"

#include "bus/sd_bus_handles.h"

namespace nimbal::bus {

int emitMessageSignal(sd_bus* bus, const BusChannel& channel, const char* client, const char* type,
                      const char* payload) {
    sd_bus_message* made = nullptr;
    int result =
        sd_bus_message_new_signal(bus, &made, channel.path, channel.interface, kMessageMember);
    if (result < 0) {
        return result;
    }
    const MessageHandle message(made);
    result = sd_bus_message_append(message.get(), kMessageSignature, client, type, payload);
    if (result < 0) {
        return result;
    }
    result = sd_bus_send(bus, message.get(), nullptr);
    if (result < 0) {
        return result;
    }
    result = sd_bus_flush(bus);
    return result < 0 ? result : 0;
}

} // namespace nimbal::bus
