#pragma once

#include <NimbalBridge/export.h>

#include <memory>

// The generation-4 bus client interface, exactly as the event bridge calls
// it. Every name in this file is defined by libNimbalMessage4.so, not by
// libNimbalBridge.so: our own library (folder bus/) implements it over
// D-Bus, and a deployment may put the suite's library in its place, so the
// bridge relies on nothing beyond what is written here.
namespace orvane::nimbal::api {

// libNimbalMessage4: one message on the bus, a type name and a text payload.
// The bridge creates it on its own stack, so its size (one pointer) is part
// of the interface.
class NIMBAL_EXPORT SuiteMessage {
public:
    // libNimbalMessage4: put in front of the built-in type names; "nimbal4/"
    // in our library.
    static const char* const TYPE_PREFIX;

    // `type` is copied; null counts as empty.
    explicit SuiteMessage(const char* type);
    ~SuiteMessage();
    SuiteMessage(const SuiteMessage&) = delete;
    SuiteMessage& operator=(const SuiteMessage&) = delete;

    // `payload` is copied; null counts as empty. May throw.
    void SetPayload(const char* payload);
    const char* GetType() const;
    const char* GetPayload() const;

private:
    struct Content;
    std::unique_ptr<Content> content_;
};

// Receives messages addressed to a client. The bridge only sends and always
// passes null; our library never calls a listener. Never defined here.
class INimbalMessageListener;

// libNimbalMessage4: the sending side of one bus client.
class NIMBAL_EXPORT INimbalMessageDispatcher {
public:
    // libNimbalMessage4: a dispatcher for the client `name`, or null when the
    // bus cannot be reached. The library owns it for the rest of the
    // process; callers never release it. May throw.
    static INimbalMessageDispatcher* Create(const char* name, INimbalMessageListener* first,
                                            INimbalMessageListener* second);

    // Puts the message on the bus; false when it could not be sent. The
    // bridge ignores the result. May throw.
    virtual bool Send(const SuiteMessage& message) = 0;

protected:
    INimbalMessageDispatcher() = default;
    ~INimbalMessageDispatcher() = default;
    INimbalMessageDispatcher(const INimbalMessageDispatcher&) = default;
    INimbalMessageDispatcher& operator=(const INimbalMessageDispatcher&) = default;
};

} // namespace orvane::nimbal::api
