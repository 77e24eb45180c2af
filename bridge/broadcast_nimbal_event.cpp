/*
 * Entry points that turn C strings into bus messages and keep exceptions from reaching the host. A
 * sign-in status goes first through a generation-4 handler and then through a generation-5 one,
 * while a sign-out uses generation 5 alone. A null status ends either call before anything is
 * sent. The result reflects only whether a status was passed, so failures on the buses show up in
 * the log and not in the return value.
 */
#include <NimbalBridge/nimbal_broadcast.h>

#include "bridge/nimbal5_event_handler.h"
#include "bridge/nimbal_event_handler.h"

#include <NimbalBridge/logger.h>

#include <string>

namespace {

constexpr const char* kComponent = "nimbalEventDispatcher";

std::string textOrEmpty(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

// The result of createNimbalMessage is not looked at: an empty status
// leaves the payload empty, and the empty payload still goes out.
void broadcastOnGeneration4(std::string& status, std::string& callerId, std::string& type) {
    Logger* log = Logger::getInstance();
    NimbalEventHandler handler;
    // Left empty so that the handler keeps its own default client name.
    std::string defaultName;
    if (!handler.createDispatcher(defaultName)) {
        log->logWarn(kComponent, "Failed to create dispatcher in broadcastNimbalEvent");
        return;
    }
    std::string payload;
    handler.createNimbalMessage(status, callerId, payload);
    log->logInfo(kComponent, "Nimbal4 Message Payload: %s", payload.c_str());
    if (!handler.BroadCastMessage(type, payload)) {
        log->logWarn(kComponent, "Failed to broadcast message in broadcastNimbalEvent");
    }
}

} // namespace

bool broadcastNimbalEvent(const char* appId, const char* status, const char* callerId,
                          const char* /*unused*/, const char* messageType) {
    try {
        Logger* log = Logger::getInstance();
        log->setLogLevel(LOG_VERBOSITY_INFO, kComponent, nullptr);
        log->logTrace(kComponent, "Inside broadcastNimbalEvent...");
        if (status == nullptr) {
            log->logError(kComponent, "Invalid status message to broadcastNimbalEvent quitting...");
            return false;
        }
        if (appId == nullptr) {
            log->logInfo(kComponent, "Taking appId as default in broadcastNimbalEvent");
        }
        // The handlers take std::string, so null texts must be settled here: status was checked
        // above, and the other two become empty.
        std::string statusText(status);
        std::string callerIdText = textOrEmpty(callerId);
        std::string typeText = textOrEmpty(messageType);
        // This inner try is what separates the generations: without it, an exception from
        // generation 4 would jump to the outer catch and skip the generation-5 send.
        try {
            broadcastOnGeneration4(statusText, callerIdText, typeText);
        } catch (...) {
            // Generation 5 gets its turn whatever happened on generation 4.
        }
        Nimbal5EventHandler().sendNimbal5Message(statusText, callerIdText);
        return true;
    } catch (...) {
        // Only running out of memory gets here; the host never sees it.
        return status != nullptr;
    }
}

bool broadcastNimbalEventForSignout(const char* /*appId*/, const char* status) {
    try {
        Logger* log = Logger::getInstance();
        log->setLogLevel(LOG_VERBOSITY_INFO, kComponent, nullptr);
        log->logTrace(kComponent, "Inside broadcastSignoutNimbalEvent...");
        if (status == nullptr) {
            log->logError(kComponent,
                          "Invalid status message to broadcastSignoutNimbalEvent quitting...");
            return false;
        }
        // The conversion of status to std::string happens inside the try, so a failed allocation
        // is caught too.
        Nimbal5EventHandler().sendNimbal5MessageForSignout(status);
        return true;
    } catch (...) {
        // Gives the same answer as the normal path: true for any non-null status, even though the
        // send was cut short.
        return status != nullptr;
    }
}
