#include "platform/desktop/distributed_notification.h"

#include <cstdint>
#include <memory>
#include <systemd/sd-bus.h>

namespace nimbal::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Closes without sd-bus's own flush, which waits without a time limit.
struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using BusHandle = std::unique_ptr<sd_bus, BusCloser>;

// True once the connection is greeted and nothing waits to be written.
bool everythingWritten(sd_bus* bus) {
    std::uint64_t queued = 0;
    return sd_bus_get_n_queued_write(bus, &queued) >= 0 && queued == 0 && sd_bus_is_ready(bus) > 0;
}

// Services the connection (authentication, the greeting, the queued signal)
// until everything is written, the connection closes or `deadline` passes.
void writeOutBefore(sd_bus* bus, Clock::time_point deadline) {
    while (!everythingWritten(bus) && sd_bus_is_open(bus) > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return;
        }
        int result = sd_bus_process(bus, nullptr);
        if (result == 0) {
            result = sd_bus_wait(bus, static_cast<std::uint64_t>(left.count()));
        }
        if (result < 0) {
            return;
        }
    }
}

} // namespace

void postDistributedNotification(const std::string& name, const std::string& object) {
    const auto deadline = Clock::now() + kNotificationPostTimeout;
    sd_bus* opened = nullptr;
    if (sd_bus_open_system_with_description(&opened, "nimbal notification") < 0) {
        return;
    }
    const BusHandle bus(opened);
    // Queued until the connection is up; sd-bus keeps the order, so the
    // greeting goes first.
    if (sd_bus_emit_signal(bus.get(), kNotificationPath, kNotificationInterface,
                           kNotificationMember, "ss", name.c_str(), object.c_str()) < 0) {
        return;
    }
    writeOutBefore(bus.get(), deadline);
}

} // namespace nimbal::platform
