#pragma once

#include "bus/sd_bus_handles.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace nimbal::bus {

// One message as it arrived on the bus.
struct ReceivedMessage {
    int generation = 0;
    std::string client;
    std::string type;
    std::string payload;
};

// Listens to the Message signals of both generations on the system bus. For
// the `nimbal monitor` command and the tests; not part of either client
// library, which only send.
class BusListener {
    struct Token {};

public:
    explicit BusListener(Token /*madeBySubscribe*/) {}

    // Subscribed once this returns (the match rules are in place at the bus),
    // or null with the negative errno in `error`.
    static std::unique_ptr<BusListener> subscribe(int& error);

    BusListener(const BusListener&) = delete;
    BusListener& operator=(const BusListener&) = delete;
    ~BusListener();

    // The next message, waiting at most `timeout`; nothing when none came
    // or the connection was lost.
    std::optional<ReceivedMessage> next(std::chrono::milliseconds timeout);

    // False once the bus connection is gone.
    bool connected() const;

private:
    int addMatch(int generation);
    static int onMessage(sd_bus_message* message, void* listener, sd_bus_error* error);
    void keep(sd_bus_message* message);

    BusHandle bus_;
    SlotHandle slots_[2];
    std::deque<ReceivedMessage> arrived_;
};

} // namespace nimbal::bus
