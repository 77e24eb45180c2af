#include <NimbalBridge/nimbal_message4.h>

#include "bus/message_signal.h"
#include "bus/system_bus.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::nimbal::api {
namespace {

namespace bus = ::nimbal::bus;

// A bus that does not greet a new client within this time counts as
// unreachable, so that a broadcast never hangs on a stuck daemon.
constexpr std::chrono::milliseconds kConnectTimeout{2000};

// One client's connection to the system bus. The process keeps it for later
// broadcasts under the same name, and opens it again when the bus went away
// in between (a restarted daemon).
class BusDispatcher final : public INimbalMessageDispatcher {
public:
    explicit BusDispatcher(std::string name) : name_(std::move(name)) {}

    bool connect() {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (bus_ && bus::serviceConnection(bus_.get())) {
            return true;
        }
        int error = 0;
        bus_ = bus::openSystemBus(name_, error);
        if (bus_ && !bus::waitUntilReady(bus_.get(), kConnectTimeout)) {
            bus_.reset();
        }
        return static_cast<bool>(bus_);
    }

    bool Send(const SuiteMessage& message) override {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (!bus_) {
            return false;
        }
        return bus::emitMessageSignal(bus_.get(), bus::kGeneration4Channel, name_.c_str(),
                                      message.GetType(), message.GetPayload()) == 0;
    }

private:
    std::mutex mutex_;
    const std::string name_;
    bus::BusHandle bus_;
};

class DispatcherRegistry {
public:
    BusDispatcher& forName(const std::string& name) {
        const std::lock_guard<std::mutex> hold(mutex_);
        auto& slot = dispatchers_[name];
        if (!slot) {
            slot = std::make_unique<BusDispatcher>(name);
        }
        return *slot;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<BusDispatcher>> dispatchers_;
};

DispatcherRegistry& registry() {
    static DispatcherRegistry instance;
    return instance;
}

} // namespace

INimbalMessageDispatcher* INimbalMessageDispatcher::Create(const char* name,
                                                           INimbalMessageListener* /*first*/,
                                                           INimbalMessageListener* /*second*/) {
    BusDispatcher& dispatcher = registry().forName(name != nullptr ? name : "");
    return dispatcher.connect() ? &dispatcher : nullptr;
}

} // namespace orvane::nimbal::api
