/*
 * Calls the public broadcast functions and checks the signals that reach a private bus, together
 * with the log lines written on the way. A sign-in is expected to go out on generation 4 and then
 * on generation 5, a sign-out on generation 5 alone. The fixture stages the services these calls
 * look for, and individual tests then take away the services or the bus. Failures to deliver still
 * count as success for the caller, so those tests rely on the log to see what happened.
 */
#include <NimbalBridge/nimbal_broadcast.h>

#include "bus_listening.h"
#include "private_bus.h"
#include "staged_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using namespace nimbal::test;
using nimbal::bus::ReceivedMessage;

constexpr const char* kSignInType4 = "nimbal4/com.orvane.kvn.KVNZELStatus";
constexpr const char* kSignInType5 = "nimbal5/com.orvane.kvn.KVNZELStatus";
constexpr const char* kSignOutType5 = "nimbal5/com.orvane.kvn.KVNSIGNOUTStatus";

// Inserts both values as they are, without escaping, and keeps the single space between the two
// elements, since the comparison is exact.
std::string signInPayload(const std::string& status, const std::string& callerId) {
    return "<KVNZELStatus><Status>" + status + "</Status> <CallerID>" + callerId +
           "</CallerID></KVNZELStatus>";
}

void expectMessage(const std::optional<ReceivedMessage>& received, int generation,
                   const std::string& type, const std::string& payload) {
    // Leaves only this helper when nothing arrived, which avoids reading an empty optional; the
    // calling test continues with its next expectation.
    ASSERT_TRUE(received) << "expected generation " << generation << " " << type;
    EXPECT_EQ(received->generation, generation);
    EXPECT_EQ(received->client, "KVN_");
    EXPECT_EQ(received->type, type);
    EXPECT_EQ(received->payload, payload);
}

class BroadcastEndToEndTest : public ::testing::Test {
protected:
    // The bus and the listener are members and so already run when the services are staged.
    void SetUp() override { stageBusServices(); }
    void TearDown() override { unstageBusServices(); }

    std::optional<ReceivedMessage> next() { return listener_->next(kArrival); }
    // Waits the whole quiet period when all is well, and takes a message off the listener when one
    // does arrive.
    bool quiet() { return !listener_->next(kQuiet); }

    std::optional<PrivateBus> bus_{std::in_place};
    std::unique_ptr<nimbal::bus::BusListener> listener_ = listenOnBus();
};

TEST_F(BroadcastEndToEndTest, SignInGoesOutOnGeneration4ThenGeneration5) {
    // Neither the first nor the fourth argument shows up in the expected messages; only the status
    // and the caller id do.
    ASSERT_TRUE(broadcastNimbalEvent("com.orvane.setup", "signedIn", "KVN_Setup", "x", nullptr));
    const std::string payload = signInPayload("signedIn", "KVN_Setup");
    expectMessage(next(), 4, kSignInType4, payload);
    expectMessage(next(), 5, kSignInType5, payload);
    EXPECT_TRUE(quiet());
}

TEST_F(BroadcastEndToEndTest, TheCallersTypeIsUsedExactlyAndOnlyOnGeneration4) {
    ASSERT_TRUE(broadcastNimbalEvent(nullptr, "a<b&c", nullptr, nullptr, "my.type"));
    // The null caller id becomes an empty element, and the markup characters in the status stay
    // unescaped on both generations.
    const std::string payload = signInPayload("a<b&c", "");
    expectMessage(next(), 4, "my.type", payload);
    expectMessage(next(), 5, kSignInType5, payload);
    EXPECT_TRUE(quiet());
}

TEST_F(BroadcastEndToEndTest, AnEmptyStatusSendsAnEmptyGeneration4Payload) {
    ASSERT_TRUE(broadcastNimbalEvent("app", "", "KVN_Setup", nullptr, ""));
    expectMessage(next(), 4, kSignInType4, "");
    // Generation 5 keeps the surrounding elements here, while generation 4 sends no markup at all.
    expectMessage(next(), 5, kSignInType5, signInPayload("", "KVN_Setup"));
    EXPECT_TRUE(quiet());
}

TEST_F(BroadcastEndToEndTest, SignOutGoesOutOnGeneration5Only) {
    ASSERT_TRUE(broadcastNimbalEventForSignout("app", "signedOut"));
    expectMessage(next(), 5, kSignOutType5,
                  "<KVNSIGNOUTStatus><Status>signedOut</Status></KVNSIGNOUTStatus>");
    EXPECT_TRUE(quiet());
}

TEST_F(BroadcastEndToEndTest, ANullStatusIsRefusedAndNothingIsSent) {
    // The log is shared with earlier tests, so lines are counted only from this mark onwards.
    const std::size_t mark = logSize();
    EXPECT_FALSE(broadcastNimbalEvent("app", nullptr, "KVN_Setup", nullptr, nullptr));
    EXPECT_FALSE(broadcastNimbalEventForSignout("app", nullptr));
    // One wait covers both refused calls, because a signal from either would turn up here.
    EXPECT_TRUE(quiet());
    EXPECT_EQ(
        countLogged(mark, "ERROR", "Invalid status message to broadcastNimbalEvent quitting..."),
        1);
    EXPECT_EQ(countLogged(mark, "ERROR",
                          "Invalid status message to broadcastSignoutNimbalEvent quitting..."),
              1);
}

TEST_F(BroadcastEndToEndTest, WithoutABusTheCallsStillSucceedAndTheLogSaysWhy) {
    listener_.reset();
    bus_.reset();
    pointAtMissingBus();
    const std::size_t mark = logSize();
    EXPECT_TRUE(broadcastNimbalEvent("app", "signedIn", "KVN_Setup", nullptr, nullptr));
    EXPECT_TRUE(broadcastNimbalEventForSignout("app", "signedOut"));
    EXPECT_EQ(countLogged(mark, "ERROR", "Failed in creating nimbal dispatcher"), 1);
    EXPECT_EQ(countLogged(mark, "WARN", "Failed to create dispatcher in broadcastNimbalEvent"), 1);
    // Two lines: one from the generation 5 half of the sign-in and one from the sign-out. The
    // generation 4 failures above are logged once each, since only the sign-in uses that
    // generation.
    EXPECT_EQ(countLogged(mark, "WARN",
                          "Unable to create instance of Nimbal5Dispatcher with error code 1"),
              2);
}

TEST_F(BroadcastEndToEndTest, ABusThatNeverAnswersIsLoggedAsNotConnected) {
    listener_.reset();
    bus_.reset();
    const SilentBus silent;
    const std::size_t mark = logSize();
    EXPECT_TRUE(broadcastNimbalEventForSignout("app", "signedOut"));
    // Unlike a missing bus, this one accepts the connection, so an instance is created and the
    // failure shows only at the send, with a different message and code.
    EXPECT_EQ(countLogged(mark, "WARN",
                          "Failed to send Nimbal5 message KVNSIGNOUTStatus with error code 2"),
              1);
}

TEST_F(BroadcastEndToEndTest, WithoutTheServicesNothingReachesTheBus) {
    // TearDown calls this again, so unstaging has to tolerate being repeated. The bus itself stays
    // up, which means the silence checked below comes from the absent services and not from a lost
    // connection.
    unstageBusServices();
    const std::size_t mark = logSize();
    EXPECT_TRUE(broadcastNimbalEvent("app", "signedIn", "KVN_Setup", nullptr, nullptr));
    EXPECT_TRUE(quiet());
    EXPECT_EQ(countLogged(mark, "ERROR",
                          "Failed in creating nimbal dispatcher, serviceManager is not installed."),
              1);
    EXPECT_EQ(
        countLogged(mark, "ERROR",
                    "OrvaneIPCBroker not installed, nimbal5 event for sign in sending failed."),
        1);
}

} // namespace
