#pragma once

#include <memory>
#include <systemd/sd-bus.h>

namespace nimbal::bus {

// Owners of the sd-bus objects. A connection that is up is flushed before it
// is closed, so that a signal queued last still leaves the process, but for
// no longer than the library's write timeout (system_bus.h); one that never
// came up has nothing to write, and flushing it would wait for the bus's
// greeting as long as sd-bus allows.
struct BusCloser {
    void operator()(sd_bus* bus) const;
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

using BusHandle = std::unique_ptr<sd_bus, BusCloser>;
using MessageHandle = std::unique_ptr<sd_bus_message, MessageUnref>;
using SlotHandle = std::unique_ptr<sd_bus_slot, SlotUnref>;

} // namespace nimbal::bus
