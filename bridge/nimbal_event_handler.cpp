/*
 * Wraps the generation-4 client library for one broadcast. The constructor prepares a default
 * message type and client name, createDispatcher connects to the bus, createNimbalMessage builds
 * the payload, and BroadCastMessage sends it. The dispatcher and the current type are kept in the
 * object between these calls, so createDispatcher has to succeed before a broadcast can put
 * anything on the bus. Library exceptions are turned into log lines and false results.
 */
#include "bridge/nimbal_event_handler.h"

#include "bridge/message_type_name.h"
#include "bridge/nimbal_payloads.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/nimbal_bus_presence.h>

namespace api = orvane::nimbal::api;

namespace {

constexpr const char* kComponent = "NimbalEventHandler";
constexpr const char* kStatusTypeName = "com.orvane.kvn.KVNZELStatus";
constexpr const char* kDefaultDispatcherName = "KVN_";

} // namespace

NimbalEventHandler::NimbalEventHandler() : dispatcherName(kDefaultDispatcherName) {
    try {
        messageType =
            nimbal::bridge::messageTypeName(api::SuiteMessage::TYPE_PREFIX, kStatusTypeName);
    } catch (...) {
        // The object stays usable without a default type; a type given later to BroadCastMessage
        // or setMessageType fills the gap.
        messageType.clear();
        Logger::getInstance()->logWarn(
            kComponent,
            "Exception caught in NimbalEventHandler, probably serviceManager is not installed..");
    }
}

bool NimbalEventHandler::createDispatcher(std::string& name) {
    Logger* log = Logger::getInstance();
    if (!api::IsServiceManagerInstalled()) {
        log->logError(kComponent,
                      "Failed in creating nimbal dispatcher, serviceManager is not installed.");
        return false;
    }
    // A given name replaces the stored one for later calls too, even if creating the dispatcher
    // then fails.
    if (!name.empty()) {
        dispatcherName = name;
    }
    try {
        dispatcher =
            api::INimbalMessageDispatcher::Create(dispatcherName.c_str(), nullptr, nullptr);
        if (dispatcher == nullptr) {
            log->logError(kComponent, "Failed in creating nimbal dispatcher");
            return false;
        }
        return true;
    } catch (...) {
        log->logWarn(kComponent, "Exception caught in NimbalEventHandler createDispatcher, "
                                 "probably serviceManager is not installed..");
        return false;
    }
}

bool NimbalEventHandler::createNimbalMessage(std::string& status, std::string& callerId,
                                             std::string& payload) {
    if (status.empty()) {
        Logger::getInstance()->logError(kComponent, "Invalid arguments to createNimbalMessage");
        return false;
    }
    payload = nimbal::bridge::signInStatusPayload(status, callerId);
    return true;
}

bool NimbalEventHandler::setMessageType(std::string& type) {
    // The type is taken as it is: no TYPE_PREFIX is put in front, unlike the default built in the
    // constructor.
    messageType = type;
    return true;
}

bool NimbalEventHandler::BroadCastMessage(std::string& type, std::string& payload) {
    Logger* log = Logger::getInstance();
    if (!type.empty()) {
        // Stays in force after this call, so a later broadcast with an empty type reuses it and
        // not the constructor's default.
        messageType = type;
    } else {
        log->logInfo(kComponent,
                     "message Type is empty to BroadCastMessage, setting message Type to default");
    }
    try {
        api::SuiteMessage message(messageType.c_str());
        message.SetPayload(payload.c_str());
        // Without a dispatcher nothing is sent, yet the result is still true. The answer of Send
        // is dropped as well, so the trace line shows that a send was attempted, not that it
        // succeeded.
        if (dispatcher != nullptr) {
            dispatcher->Send(message);
            log->logTrace(kComponent, "Nimbal Data broadcasted with type:%s data:%s",
                          messageType.c_str(), payload.c_str());
        }
        return true;
    } catch (...) {
        log->logWarn(kComponent, "Exception caught in NimbalEventHandler BroadCastMessage, "
                                 "probably serviceManager is not installed..");
        return false;
    }
}
