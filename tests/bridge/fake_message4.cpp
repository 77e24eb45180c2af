// The fake libNimbalMessage4: the names of nimbal_message4.h.
#include "fake_bus.h"

#include <NimbalBridge/nimbal_message4.h>

#include <stdexcept>
#include <string>

namespace fake = nimbal::test::fake_bus;

namespace orvane::nimbal::api {

// Holds copies of both texts, so the caller's strings need not outlive the message.
struct SuiteMessage::Content {
    std::string type;
    std::string payload;
};

const char* const SuiteMessage::TYPE_PREFIX = "nimbal4/";

SuiteMessage::SuiteMessage(const char* type) {
    // Recorded before the scripted failure, so a refused message still shows up as an attempt. As
    // a destructor does not run for an object whose constructor threw, no "4:~message" follows.
    fake::record(std::string("4:message ") + type);
    if (fake::generation4().messageThrows) {
        throw std::runtime_error("fake: message refused");
    }
    content_ = std::make_unique<Content>(Content{type, {}});
}

SuiteMessage::~SuiteMessage() {
    fake::record("4:~message");
}

void SuiteMessage::SetPayload(const char* payload) {
    fake::record("4:payload");
    // On a scripted failure the payload keeps its earlier value, empty at first.
    if (fake::generation4().setPayloadThrows) {
        throw std::runtime_error("fake: payload refused");
    }
    content_->payload = payload;
}

const char* SuiteMessage::GetType() const {
    return content_->type.c_str();
}

const char* SuiteMessage::GetPayload() const {
    return content_->payload.c_str();
}

namespace {

class FakeDispatcher4 : public INimbalMessageDispatcher {
public:
    bool Send(const SuiteMessage& message) override {
        fake::record("4:send");
        // Throwing before recordSent4 keeps sent4 to messages whose Send succeeded.
        if (fake::generation4().sendThrows) {
            throw std::runtime_error("fake: send failed");
        }
        fake::recordSent4(message.GetType(), message.GetPayload());
        return true;
    }
};

} // namespace

INimbalMessageDispatcher* INimbalMessageDispatcher::Create(const char* name,
                                                           INimbalMessageListener* first,
                                                           INimbalMessageListener* second) {
    std::string event = std::string("4:create ") + name;
    // The suffix makes a call with listeners differ from the plain "4:create NAME" that a test
    // compares with.
    if (first != nullptr || second != nullptr) {
        event += " with listeners";
    }
    fake::record(event);
    switch (fake::generation4().create) {
    case fake::Outcome::Fail:
        return nullptr;
    case fake::Outcome::Throw:
        throw std::runtime_error("fake: no service manager");
    case fake::Outcome::Succeed:
        break;
    }
    // One static dispatcher serves every successful call, so the caller must not delete the
    // pointer it gets.
    static FakeDispatcher4 dispatcher;
    return &dispatcher;
}

} // namespace orvane::nimbal::api
