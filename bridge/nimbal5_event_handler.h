#pragma once

#include <string>

// Sends the sign-in status and the sign-out messages on the generation-5
// bus. Each send obtains the process-wide dispatcher, sends one message and
// releases the dispatcher again; the outcome goes to the process log only.
class Nimbal5EventHandler {
public:
    void sendNimbal5Message(const std::string& status, const std::string& callerId);
    void sendNimbal5MessageForSignout(const std::string& status);

    // The texts that differ between the two messages.
    struct MessageTexts {
        const char* typeName;
        const char* brokerMissing;
        const char* sendFailed;
    };

private:
    static void send(const MessageTexts& texts, const std::string& payload);
};
