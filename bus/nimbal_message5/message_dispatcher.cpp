#include <NimbalBridge/nimbal_message5.h>

#include "bus/message_signal.h"
#include "bus/system_bus.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::nimbal::api5 {
namespace {

namespace bus = ::nimbal::bus;

// How long a readiness query may service a connection whose handshake is
// still under way. A local bus greets within a millisecond, so the first
// query after GetInstance already answers ready instead of costing the
// caller a poll; a bus that does not answer holds each query no longer than
// this, far less than the caller's pause between queries.
constexpr std::chrono::milliseconds kHandshakeGrace{10};

struct ClientConfig {
    std::string clientName;
    std::string version;
};

// The code for what emitMessageSignal answered on `bus`. A bus that did not
// take the message in time had the connection closed for it: that is still a
// failed send, not a lost bus.
int sendStatus(int result, sd_bus* bus) {
    if (result == 0) {
        return NIMBAL5_OK;
    }
    if (result == -ETIMEDOUT || sd_bus_is_open(bus) > 0) {
        return NIMBAL5_SEND_FAILED;
    }
    return NIMBAL5_NOT_CONNECTED;
}

// The process's one connection to the system bus. It is started by the first
// GetInstance and becomes ready once the bus has greeted it; the readiness
// query services the connection, briefly waiting for the bus, so that this
// happens while the caller polls.
class BusDispatcher final : public INimbalMessageDispatcher {
public:
    BusDispatcher(ClientConfig config, bus::BusHandle connection)
        : config_(std::move(config)), bus_(std::move(connection)) {}

    int Send(const SuiteMessage& message) override {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (!bus::connectionReady(bus_.get())) {
            return NIMBAL5_NOT_CONNECTED;
        }
        const int result =
            bus::emitMessageSignal(bus_.get(), bus::kGeneration5Channel, config_.clientName.c_str(),
                                   message.GetType(), message.GetPayload());
        return sendStatus(result, bus_.get());
    }

    bool IsReady() override {
        const std::lock_guard<std::mutex> hold(mutex_);
        return bus::waitUntilReady(bus_.get(), kHandshakeGrace);
    }

private:
    std::mutex mutex_;
    const ClientConfig config_;
    bus::BusHandle bus_;
};

// Hands out the process-wide dispatcher and counts its holders; the last
// release closes the connection, so a later message starts a fresh one.
class ProcessInstance {
public:
    void configure(const char* clientName, const char* version) {
        const std::lock_guard<std::mutex> hold(mutex_);
        config_.clientName = clientName != nullptr ? clientName : "";
        config_.version = version != nullptr ? version : "";
    }

    int acquire(INimbalMessageDispatcher** dispatcher) {
        if (dispatcher == nullptr) {
            return NIMBAL5_INVALID_ARGUMENT;
        }
        const std::lock_guard<std::mutex> hold(mutex_);
        if (!dispatcher_) {
            int error = 0;
            bus::BusHandle connection = bus::openSystemBus(description(), error);
            if (!connection) {
                return NIMBAL5_BUS_UNREACHABLE;
            }
            dispatcher_ = std::make_unique<BusDispatcher>(config_, std::move(connection));
        }
        ++holders_;
        *dispatcher = dispatcher_.get();
        return NIMBAL5_OK;
    }

    void release() {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (holders_ > 0 && --holders_ == 0) {
            dispatcher_.reset();
        }
    }

private:
    std::string description() const {
        return "nimbal5 " + config_.clientName + " " + config_.version;
    }

    std::mutex mutex_;
    ClientConfig config_;
    std::unique_ptr<BusDispatcher> dispatcher_;
    int holders_ = 0;
};

ProcessInstance& processInstance() {
    static ProcessInstance instance;
    return instance;
}

} // namespace

void INimbalMessageDispatcher::SetConfig(const char* clientName, const char* version) {
    processInstance().configure(clientName, version);
}

int INimbalMessageDispatcher::GetInstance(INimbalMessageDispatcher** dispatcher) {
    return processInstance().acquire(dispatcher);
}

void INimbalMessageDispatcher::ReleaseInstance() {
    processInstance().release();
}

} // namespace orvane::nimbal::api5
