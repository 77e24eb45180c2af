#pragma once

#include <NimbalBridge/nimbal_message4.h>

#include <string>

// Sends one sign-in status message on the generation-4 bus. Lives on the
// caller's stack for one broadcast; nothing the bus library throws leaves it.
class NimbalEventHandler {
public:
    NimbalEventHandler();

    // True when the bus library gave a dispatcher for `name` ("KVN_" when
    // empty). Never called when the service manager is missing.
    bool createDispatcher(std::string& name);
    // The sign-in status payload into `payload`; false, with `payload` as it
    // was, when `status` is empty.
    bool createNimbalMessage(std::string& status, std::string& callerId, std::string& payload);
    bool setMessageType(std::string& type);
    // Sends `payload` under `type` (the current type when empty). False only
    // when the bus library threw.
    bool BroadCastMessage(std::string& type, std::string& payload);

private:
    std::string messageType;
    std::string dispatcherName;
    // Owned by the bus library for the rest of the process.
    orvane::nimbal::api::INimbalMessageDispatcher* dispatcher = nullptr;
};
