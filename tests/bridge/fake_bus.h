#pragma once

#include <chrono>
#include <string>
#include <vector>

// A programmable stand-in for libNimbalMessage4 and libNimbalMessage5,
// linked into the bridge's tests in place of the real libraries. Each test
// scripts what the libraries answer and reads back, in order, every call the
// bridge made.
namespace nimbal::test::fake_bus {

enum class Outcome { Succeed, Fail, Throw };

struct Generation4Script {
    Outcome create = Outcome::Succeed; // Fail: Create answers null
    bool messageThrows = false;        // the SuiteMessage constructor
    bool setPayloadThrows = false;
    bool sendThrows = false;
};

struct Generation5Script {
    int getInstanceCode = 0;
    bool getInstanceThrows = false;
    bool getInstanceStoresNull = false; // answers 0 without a dispatcher
    int readyFromQuery = 1;             // the n-th IsReady and later answer true; 0: never
    bool readyThrows = false;
    int sendCode = 0;
    bool sendThrows = false;
    bool releaseThrows = false;
};

struct SentMessage {
    std::string type;
    std::string payload;
};

// Clears the scripts (everything succeeds) and the records.
void reset();
Generation4Script& generation4();
Generation5Script& generation5();

// Every call in order: "4:create NAME", "4:message TYPE", "4:payload",
// "4:send", "4:~message", "5:config NAME VERSION", "5:get", "5:ready",
// "5:message TYPE", "5:payload", "5:send", "5:release", "5:~message", and
// "pause MICROSECONDS" for the bridge's waits (see recordPause).
const std::vector<std::string>& events();
const std::vector<SentMessage>& sent4();
const std::vector<SentMessage>& sent5();
// Successful GetInstance calls not yet released.
int heldInstances();
int countOf(const std::string& event);

// Installed as the bridge's pause: records the wait instead of sleeping.
void recordPause(std::chrono::microseconds length);

// Used by the fake libraries themselves.
void record(const std::string& event);
void recordSent4(const std::string& type, const std::string& payload);
void recordSent5(const std::string& type, const std::string& payload);
void changeHeldInstances(int change);

} // namespace nimbal::test::fake_bus
