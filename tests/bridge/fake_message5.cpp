// The fake libNimbalMessage5: the names of nimbal_message5.h.
#include "fake_bus.h"

#include <NimbalBridge/nimbal_message5.h>

#include <stdexcept>
#include <string>

namespace fake = nimbal::test::fake_bus;

namespace orvane::nimbal::api5 {

struct SuiteMessage::Content {
    std::string type;
    std::string payload;
};

const char* const SuiteMessage::TYPE_PREFIX = "nimbal5/";

// The content exists before the call is recorded, and no script setting makes this constructor
// throw, unlike the one for generation 4.
SuiteMessage::SuiteMessage(const char* type)
    : content_(std::make_unique<Content>(Content{type, {}})) {
    fake::record(std::string("5:message ") + type);
}

SuiteMessage::~SuiteMessage() {
    fake::record("5:~message");
}

void SuiteMessage::SetPayload(const char* payload) {
    fake::record("5:payload");
    content_->payload = payload;
}

const char* SuiteMessage::GetType() const {
    return content_->type.c_str();
}

const char* SuiteMessage::GetPayload() const {
    return content_->payload.c_str();
}

namespace {

class FakeDispatcher5 : public INimbalMessageDispatcher {
public:
    int Send(const SuiteMessage& message) override {
        fake::record("5:send");
        const fake::Generation5Script& script = fake::generation5();
        if (script.sendThrows) {
            throw std::runtime_error("fake: send failed");
        }
        // A non-zero code is returned with nothing added to sent5, though the "5:send" event is
        // already recorded.
        if (script.sendCode == 0) {
            fake::recordSent5(message.GetType(), message.GetPayload());
        }
        return script.sendCode;
    }

    bool IsReady() override {
        fake::record("5:ready");
        const fake::Generation5Script& script = fake::generation5();
        if (script.readyThrows) {
            throw std::logic_error("fake: readiness unknown");
        }
        ++queries_;
        // With readyFromQuery at 5, queries one to four answer false and the fifth and later ones
        // true. With 0 the first condition fails and the answer is never true.
        return script.readyFromQuery != 0 && queries_ >= script.readyFromQuery;
    }

    // Called from GetInstance, so the count of queries starts again for each dispatcher handed
    // out, although the object is shared.
    void restart() { queries_ = 0; }

private:
    int queries_ = 0;
};

FakeDispatcher5& theDispatcher() {
    static FakeDispatcher5 dispatcher;
    return dispatcher;
}

} // namespace

void INimbalMessageDispatcher::SetConfig(const char* clientName, const char* version) {
    fake::record(std::string("5:config ") + clientName + " " + version);
}

int INimbalMessageDispatcher::GetInstance(INimbalMessageDispatcher** dispatcher) {
    fake::record("5:get");
    const fake::Generation5Script& script = fake::generation5();
    // Both failures leave before the count of held instances changes, so the caller has nothing to
    // release after them.
    if (script.getInstanceThrows) {
        // An int can be caught only by a handler for int or by catch (...), which tests the path
        // for exceptions without a message.
        throw 42; // not even a std::exception
    }
    if (script.getInstanceCode != 0) {
        return script.getInstanceCode;
    }
    theDispatcher().restart();
    *dispatcher = script.getInstanceStoresNull ? nullptr : &theDispatcher();
    // Counted even when a null dispatcher was stored, so a caller that got 0 owes a release in
    // that case too.
    fake::changeHeldInstances(+1);
    return 0;
}

void INimbalMessageDispatcher::ReleaseInstance() {
    fake::record("5:release");
    // The count drops before the scripted throw, so a release that fails still leaves nothing
    // held.
    fake::changeHeldInstances(-1);
    if (fake::generation5().releaseThrows) {
        throw std::runtime_error("fake: release failed");
    }
}

} // namespace orvane::nimbal::api5
