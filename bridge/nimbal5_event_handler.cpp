/*
 * Sends one sign-in or sign-out message per call over the generation-5 client library. Both public
 * methods build their payload and pass it, with their own set of texts, to one shared routine.
 * That routine checks for the broker, obtains the dispatcher, waits a limited time for it to
 * become ready, sends, and releases. The order matters because a successful GetInstance has to be
 * matched by exactly one ReleaseInstance, whatever happens in between. Failures are logged and not
 * returned.
 */
#include "bridge/nimbal5_event_handler.h"

#include "bridge/message_type_name.h"
#include "bridge/nimbal_payloads.h"
#include "bridge/pause.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/nimbal_bus_presence.h>
#include <NimbalBridge/nimbal_message5.h>

#include <chrono>
#include <exception>
#include <optional>

namespace api5 = orvane::nimbal::api5;

namespace {

constexpr const char* kComponent = "Nimbal5EventHandler";
constexpr std::chrono::microseconds kPollInterval{50000};
// With the 50 ms interval, 20 polls make a wait of about one second at most: 20 x 50 ms = 1000 ms.
// The calling thread is blocked for that time.
constexpr int kReadinessPolls = 20;

// The last text is used as a format string with the error code as its only argument, so it must
// keep exactly one %d.
constexpr Nimbal5EventHandler::MessageTexts kSignInTexts{
    "com.orvane.kvn.KVNZELStatus",
    "OrvaneIPCBroker not installed, nimbal5 event for sign in sending failed.",
    "Failed to send Nimbal5 message KVNZELStatus with error code %d"};

constexpr Nimbal5EventHandler::MessageTexts kSignOutTexts{
    "com.orvane.kvn.KVNSIGNOUTStatus",
    "OrvaneIPCBroker not installed, nimbal5 event for signout sending failed.",
    "Failed to send Nimbal5 message KVNSIGNOUTStatus with error code %d"};

// The send goes ahead whether or not the dispatcher ever became ready.
void waitUntilReady(api5::INimbalMessageDispatcher& dispatcher) {
    // Asked once before the loop, so a dispatcher that is already up costs no pause; one that
    // never comes up is asked 21 times in all.
    bool ready = dispatcher.IsReady();
    for (int poll = 0; poll < kReadinessPolls && !ready; ++poll) {
        nimbal::bridge::pause(kPollInterval);
        ready = dispatcher.IsReady();
    }
}

// SetConfig and GetInstance; true when the dispatcher is held and must be
// released.
bool obtainDispatcher(api5::INimbalMessageDispatcher*& dispatcher) {
    api5::INimbalMessageDispatcher::SetConfig("KVN_", "1.0");
    const int code = api5::INimbalMessageDispatcher::GetInstance(&dispatcher);
    if (code != 0 || dispatcher == nullptr) {
        // A library that answers 0 without a dispatcher gives nothing to send with.
        Logger::getInstance()->logWarn(
            kComponent, "Unable to create instance of Nimbal5Dispatcher with error code %d", code);
    }
    // Depends on the code alone: a 0 with a null dispatcher still counts as a successful
    // GetInstance and has to be given back, although nothing is sent.
    return code == 0;
}

void sendMessage(api5::INimbalMessageDispatcher& dispatcher, const api5::SuiteMessage& message,
                 const Nimbal5EventHandler::MessageTexts& texts, const std::string& payload) {
    Logger* log = Logger::getInstance();
    const int code = dispatcher.Send(message);
    if (code != 0) {
        log->logWarn(kComponent, texts.sendFailed, code);
    } else {
        log->logTrace(kComponent, "Nimbal5 Message Payload: %s", payload.c_str());
    }
}

// The message is built into `message`, which the caller keeps until the
// dispatcher has been released.
void sendWhenReady(api5::INimbalMessageDispatcher& dispatcher,
                   std::optional<api5::SuiteMessage>& message,
                   const Nimbal5EventHandler::MessageTexts& texts, const std::string& payload) {
    waitUntilReady(dispatcher);
    // SuiteMessage can be neither copied nor moved, so it is constructed in place inside the
    // optional.
    message.emplace(
        nimbal::bridge::messageTypeName(api5::SuiteMessage::TYPE_PREFIX, texts.typeName).c_str());
    message->SetPayload(payload.c_str());
    sendMessage(dispatcher, *message, texts, payload);
    // Puts another 50 ms between the send and the release that follows in the caller. It applies
    // after a failed send as well, but not when Send throws.
    nimbal::bridge::pause(kPollInterval);
}

void logClientException(const char* what) {
    Logger::getInstance()->logWarn(kComponent, "Exception caught in Nimbal5EventHandler: %s", what);
}

// Runs outside the try block of send, so it has to catch what the library throws by itself.
void releaseDispatcher() {
    try {
        api5::INimbalMessageDispatcher::ReleaseInstance();
    } catch (const std::exception& error) {
        logClientException(error.what());
    } catch (...) {
        logClientException("unknown exception");
    }
}

} // namespace

void Nimbal5EventHandler::sendNimbal5Message(const std::string& status,
                                             const std::string& callerId) {
    send(kSignInTexts, nimbal::bridge::signInStatusPayload(status, callerId));
}

void Nimbal5EventHandler::sendNimbal5MessageForSignout(const std::string& status) {
    send(kSignOutTexts, nimbal::bridge::signOutStatusPayload(status));
}

// Once obtained, the dispatcher is released after the send attempt, before
// the message goes, and also when the client library throws on the way.
void Nimbal5EventHandler::send(const MessageTexts& texts, const std::string& payload) {
    Logger* log = Logger::getInstance();
    log->setLogLevel(LOG_VERBOSITY_INFO, kComponent, nullptr);
    // A check that failed is treated like a missing broker: any code other than
    // kIPCBrokerInstalled stops here, before the client library is touched.
    if (api5::IsOrvaneIPCBrokerInstalled() != api5::kIPCBrokerInstalled) {
        log->logError(kComponent, "%s", texts.brokerMissing);
        return;
    }
    std::optional<api5::SuiteMessage> message;
    api5::INimbalMessageDispatcher* dispatcher = nullptr;
    // Kept apart from the pointer, since a null dispatcher may still need a release. It stays
    // false when SetConfig or GetInstance throws, and then no release is made.
    bool holding = false;
    try {
        holding = obtainDispatcher(dispatcher);
        if (holding && dispatcher != nullptr) {
            sendWhenReady(*dispatcher, message, texts, payload);
        }
    } catch (const std::exception& error) {
        logClientException(error.what());
    } catch (...) {
        logClientException("unknown exception");
    }
    if (holding) {
        dispatcher = nullptr;
        releaseDispatcher();
    }
}
