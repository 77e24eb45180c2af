// A stand-in for the suite's update notifier, for the tests of the notifier
// shutdown. It holds a slot of the notifier lock while it runs, listens on the
// system bus for the termination notification and quits when it arrives.
//
//   nimbal_test_notifier [--stubborn]
//
// It prints "ready" once it holds its slot and listens. With --stubborn it
// prints "ignored" for each termination notification and runs on until it
// is killed.
#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/system_root.h>

#include "bus/sd_bus_handles.h"
#include "platform/desktop/distributed_notification.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <systemd/sd-bus.h>

namespace {

constexpr int kNotifierLockId = 77445459;
constexpr int kNotifierLockSlots = 255;
constexpr const char* kTerminateNotification =
    "com.orvane.kavelin.KVNNotifier.TerminateInstance_Notification";

struct Listening {
    bool stubborn = false;
    bool told = false;
};

int onPosted(sd_bus_message* message, void* data, sd_bus_error* /*error*/) {
    auto* listening = static_cast<Listening*>(data);
    const char* name = nullptr;
    const char* object = nullptr;
    if (sd_bus_message_read(message, "ss", &name, &object) < 0 ||
        std::strcmp(name, kTerminateNotification) != 0) {
        return 0;
    }
    if (listening->stubborn) {
        std::printf("ignored\n");
        std::fflush(stdout);
        return 0;
    }
    listening->told = true;
    return 0;
}

// Serves the bus until told to quit; false when the connection was lost.
bool serveUntilTold(sd_bus* bus, const Listening& listening) {
    while (!listening.told) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return false;
        }
        if (processed == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Listening listening;
    listening.stubborn = argc == 2 && std::strcmp(argv[1], "--stubborn") == 0;
    if (argc > 2 || (argc == 2 && !listening.stubborn)) {
        std::fprintf(stderr, "usage: nimbal_test_notifier [--stubborn]\n");
        return 2;
    }
    // What root keeps beside the lock's set (its lock file) goes into the
    // test's own system root, never the machine's.
    if (const char* root = std::getenv("NIMBAL_TEST_NOTIFIER_ROOT")) {
        nimbal::platform::setSystemRoot(root);
    }
    ORVSemaphoreLock lock(kNotifierLockId, kNotifierLockSlots, LockTypeTemporaryFolder);
    if (!lock.AcquireLock()) {
        std::fprintf(stderr, "nimbal_test_notifier: no slot of the notifier lock\n");
        return 3;
    }
    sd_bus* opened = nullptr;
    if (sd_bus_open_system(&opened) < 0) {
        return 4;
    }
    const nimbal::bus::BusHandle bus(opened);
    sd_bus_slot* match = nullptr;
    // Synchronous: the bus has the rule before "ready" is printed.
    if (sd_bus_match_signal(bus.get(), &match, nullptr, nimbal::platform::kNotificationPath,
                            nimbal::platform::kNotificationInterface,
                            nimbal::platform::kNotificationMember, onPosted, &listening) < 0) {
        return 4;
    }
    const nimbal::bus::SlotHandle subscription(match);
    std::printf("ready\n");
    std::fflush(stdout);
    return serveUntilTold(bus.get(), listening) ? 0 : 4;
}
