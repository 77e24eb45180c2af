/*
 * Turns matching bus signals into a queue that the caller drains one message at a time.
 * Subscribing registers one match per generation, with the listener itself as the callback's
 * context. The callbacks run inside sd_bus_process while next() waits, so arrivals are queued on
 * the calling thread and arrived_ needs no lock.
 */
#include "bus/bus_listener.h"

#include "bus/bus_channels.h"
#include "bus/bus_wait.h"
#include "bus/system_bus.h"

#include <cstdint>
#include <cstring>

namespace nimbal::bus {

std::unique_ptr<BusListener> BusListener::subscribe(int& error) {
    // sd-bus keeps this address as callback context, so the object lives on the heap and is not
    // copied.
    auto listener = std::make_unique<BusListener>(Token{});
    listener->bus_ = openSystemBus("nimbal monitor", error);
    if (!listener->bus_) {
        return nullptr;
    }
    error = listener->addMatch(4);
    if (error >= 0) {
        error = listener->addMatch(5);
    }
    return error < 0 ? nullptr : std::move(listener);
}

BusListener::~BusListener() {
    // The match slots refer to the connection; they go first.
    for (auto& slot : slots_) {
        slot.reset();
    }
}

int BusListener::addMatch(int generation) {
    const BusChannel& channel = generation == 4 ? kGeneration4Channel : kGeneration5Channel;
    sd_bus_slot* slot = nullptr;
    // Synchronous: the bus has the rule once this returns, so nothing sent
    // afterwards can slip past.
    const int result = sd_bus_match_signal(bus_.get(), &slot, nullptr, channel.path,
                                           channel.interface, kMessageMember, onMessage, this);
    // Generation 4 uses index 0 and generation 5 index 1; after a failed match the slot stays
    // null.
    slots_[generation - 4].reset(slot);
    return result;
}

int BusListener::onMessage(sd_bus_message* message, void* listener, sd_bus_error* /*error*/) {
    static_cast<BusListener*>(listener)->keep(message);
    return 0;
}

void BusListener::keep(sd_bus_message* message) {
    const char* client = nullptr;
    const char* type = nullptr;
    const char* payload = nullptr;
    // The strings read here belong to the message, so they are copied into arrived_ before the
    // callback returns. A message that cannot be read is dropped.
    if (sd_bus_message_read(message, kMessageSignature, &client, &type, &payload) < 0) {
        return;
    }
    const char* interface = sd_bus_message_get_interface(message);
    const bool fourth =
        interface != nullptr && std::strcmp(interface, kGeneration4Channel.interface) == 0;
    arrived_.push_back({fourth ? 4 : 5, client, type, payload});
}

std::optional<ReceivedMessage> BusListener::next(std::chrono::milliseconds timeout) {
    // The queue is tested first, so messages already queued still come out after the connection is
    // lost.
    if (!processBusUntil(bus_.get(), timeout, [this] { return !arrived_.empty(); })) {
        return std::nullopt;
    }
    ReceivedMessage first = std::move(arrived_.front());
    arrived_.pop_front();
    return first;
}

bool BusListener::connected() const {
    return sd_bus_is_open(bus_.get()) > 0;
}

} // namespace nimbal::bus
