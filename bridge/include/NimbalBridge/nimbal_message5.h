#pragma once

#include <NimbalBridge/export.h>

#include <memory>

// The generation-5 bus client interface, exactly as the event bridge calls
// it. Every name in this file is defined by libNimbalMessage5.so, not by
// libNimbalBridge.so: our own library (folder bus/) implements it over
// D-Bus, and a deployment may put the suite's library in its place, so the
// bridge relies only on "0 is success" and reports every other code as it is.
namespace orvane::nimbal::api5 {

// The codes our libNimbalMessage5 returns from GetInstance and Send.
enum Nimbal5Status : int {
    NIMBAL5_OK = 0,
    // GetInstance: no connection to the system bus could be opened.
    NIMBAL5_BUS_UNREACHABLE = 1,
    // Send: the dispatcher has no open bus connection (it was lost or never
    // came up).
    NIMBAL5_NOT_CONNECTED = 2,
    // Send: the bus refused the message, or did not take it within the
    // library's two-second write limit (the connection is then closed).
    NIMBAL5_SEND_FAILED = 3,
    // GetInstance: no place to store the dispatcher was given (null).
    NIMBAL5_INVALID_ARGUMENT = 4,
};

// libNimbalMessage5: one message on the bus, a type name and a text payload.
// The bridge creates it on its own stack, so its size (one pointer) is part
// of the interface.
class NIMBAL_EXPORT SuiteMessage {
public:
    // libNimbalMessage5: put in front of the built-in type names; "nimbal5/"
    // in our library.
    static const char* const TYPE_PREFIX;

    // `type` is copied; null counts as empty.
    explicit SuiteMessage(const char* type);
    ~SuiteMessage();
    SuiteMessage(const SuiteMessage&) = delete;
    SuiteMessage& operator=(const SuiteMessage&) = delete;

    // `payload` is copied; null counts as empty.
    void SetPayload(const char* payload);
    const char* GetType() const;
    const char* GetPayload() const;

private:
    struct Content;
    std::unique_ptr<Content> content_;
};

// libNimbalMessage5: the process-wide dispatcher. Each GetInstance that
// returned 0 is matched by one ReleaseInstance; the dispatcher and its bus
// connection live until the last release. The bridge calls, once per
// message: SetConfig, GetInstance, IsReady (polled), Send, ReleaseInstance.
class NIMBAL_EXPORT INimbalMessageDispatcher {
public:
    // libNimbalMessage5: the client name and protocol version used by the
    // connections opened from now on; the client name travels with every
    // message. The bridge passes "KVN_" and "1.0".
    static void SetConfig(const char* clientName, const char* version);
    // libNimbalMessage5: NIMBAL5_OK with the dispatcher stored in
    // `*dispatcher`, else an error code and `*dispatcher` untouched.
    static int GetInstance(INimbalMessageDispatcher** dispatcher);
    // libNimbalMessage5: gives back one GetInstance that returned 0.
    static void ReleaseInstance();

    // NIMBAL5_OK when the message was handed to the bus, else an error code.
    virtual int Send(const SuiteMessage& message) = 0;
    // True once the dispatcher's bus connection is up.
    virtual bool IsReady() = 0;

protected:
    INimbalMessageDispatcher() = default;
    ~INimbalMessageDispatcher() = default;
    INimbalMessageDispatcher(const INimbalMessageDispatcher&) = default;
    INimbalMessageDispatcher& operator=(const INimbalMessageDispatcher&) = default;
};

} // namespace orvane::nimbal::api5
