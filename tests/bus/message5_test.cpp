/*
 * Follows the generation 5 dispatcher through its life: SetConfig names the client, GetInstance
 * hands out a shared instance, IsReady is polled until the bus has greeted it, Send returns a
 * code, and ReleaseInstance gives the instance back. The fixture counts the references a test
 * holds, because one left over would keep the shared connection alive into the next test. The
 * tests vary the bus underneath (running, restarted, gone, silent or paused) and check both the
 * code and what a listener receives.
 */
#include <NimbalBridge/nimbal_message5.h>

#include "bus_listening.h"
#include "private_bus.h"
#include "stalled_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using orvane::nimbal::api5::INimbalMessageDispatcher;
using orvane::nimbal::api5::SuiteMessage;
using namespace nimbal::test;

// Passes on the code instead of a bool, so that tests can tell a missing connection from a refused
// message.
int sendMessage(INimbalMessageDispatcher& dispatcher, const char* type, const char* payload) {
    SuiteMessage message(type);
    message.SetPayload(payload);
    return dispatcher.Send(message);
}

// As the bridge does: poll the readiness query for a while.
bool becomesReady(INimbalMessageDispatcher& dispatcher) {
    // The pauses add up to 100 times 20 ms, so a bus that never becomes ready costs at least two
    // seconds here.
    for (int polls = 0; polls < 100; ++polls) {
        if (dispatcher.IsReady()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Message5Test : public ::testing::Test {
protected:
    // Runs before each test and before any obtain(). Naming the client every time matters, since
    // one test below changes it to another name that would otherwise stay configured.
    void SetUp() override { INimbalMessageDispatcher::SetConfig("KVN_", "1.0"); }

    // A dispatcher taken with GetInstance and given back at the end.
    INimbalMessageDispatcher* obtain() {
        INimbalMessageDispatcher* dispatcher = nullptr;
        EXPECT_EQ(INimbalMessageDispatcher::GetInstance(&dispatcher),
                  orvane::nimbal::api5::NIMBAL5_OK);
        // Only a call that handed out a pointer is counted, so TearDown does not release a
        // reference that was never taken.
        if (dispatcher != nullptr) {
            ++held_;
        }
        return dispatcher;
    }
    // Tests release through this method, not directly, to keep held_ in step; otherwise TearDown
    // would release the same reference twice.
    void giveBack() {
        --held_;
        INimbalMessageDispatcher::ReleaseInstance();
    }
    // Also runs after a failed ASSERT has left the test early, and before the fixture's members
    // are destroyed, so the bus of bus_, if the test kept it, is still there when the dispatcher
    // goes.
    void TearDown() override {
        while (held_ > 0) {
            giveBack();
        }
    }

    int held_ = 0;
    std::optional<PrivateBus> bus_{std::in_place};
    std::unique_ptr<nimbal::bus::BusListener> listener_ = listenOnBus();
};

TEST_F(Message5Test, SendsOneSignalOnceReady) {
    INimbalMessageDispatcher* dispatcher = obtain();
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_TRUE(becomesReady(*dispatcher));
    const char* payload = "<KVNSIGNOUTStatus><Status>a<&b</Status></KVNSIGNOUTStatus>";
    EXPECT_EQ(sendMessage(*dispatcher, "nimbal5/com.orvane.kvn.KVNSIGNOUTStatus", payload),
              orvane::nimbal::api5::NIMBAL5_OK);

    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->generation, 5);
    EXPECT_EQ(received->client, "KVN_");
    EXPECT_EQ(received->type, "nimbal5/com.orvane.kvn.KVNSIGNOUTStatus");
    EXPECT_EQ(received->payload, payload);
    EXPECT_FALSE(listener_->next(kQuiet)) << "one send, one signal";
}

TEST_F(Message5Test, HoldersShareOneDispatcherUntilTheLastRelease) {
    INimbalMessageDispatcher* first = obtain();
    INimbalMessageDispatcher* second = obtain();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The count goes from 2 to 1 here, and the remaining holder must still be able to send. The
    // second giveBack() below takes it to 0.
    giveBack();
    ASSERT_TRUE(becomesReady(*second));
    EXPECT_EQ(sendMessage(*second, "nimbal5/still.held", ""), orvane::nimbal::api5::NIMBAL5_OK);
    ASSERT_TRUE(listener_->next(kArrival));
    giveBack();

    // The last release closed the connection: the next holder connects anew,
    // now to a restarted bus, under the client name configured meanwhile.
    listener_.reset();
    bus_.emplace();
    listener_ = listenOnBus();
    // Set between the last release and the next obtain(), so the new name is in place when the
    // next connection is made.
    INimbalMessageDispatcher::SetConfig("Other", "2.0");
    INimbalMessageDispatcher* fresh = obtain();
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(becomesReady(*fresh));
    EXPECT_EQ(sendMessage(*fresh, "nimbal5/fresh", "x"), orvane::nimbal::api5::NIMBAL5_OK);
    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->client, "Other");
}

TEST_F(Message5Test, ALostBusMakesTheDispatcherNotConnected) {
    INimbalMessageDispatcher* dispatcher = obtain();
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_TRUE(becomesReady(*dispatcher));
    listener_.reset();
    bus_.reset();
    // Asked once, without polling: the loss has to show on the very first query after the daemon
    // has gone.
    EXPECT_FALSE(dispatcher->IsReady());
    EXPECT_EQ(sendMessage(*dispatcher, "nimbal5/lost", "x"),
              orvane::nimbal::api5::NIMBAL5_NOT_CONNECTED);
}

TEST_F(Message5Test, ABusThatNeverAnswersNeverMakesItReady) {
    listener_.reset();
    bus_.reset();
    const SilentBus silent;
    INimbalMessageDispatcher* dispatcher = obtain();
    ASSERT_NE(dispatcher, nullptr) << "the connection is started, not yet greeted";
    // Uses up all 100 polls, as no greeting ever comes. The send that follows must then report the
    // missing connection.
    EXPECT_FALSE(becomesReady(*dispatcher));
    EXPECT_EQ(sendMessage(*dispatcher, "nimbal5/t", "x"),
              orvane::nimbal::api5::NIMBAL5_NOT_CONNECTED);
}

TEST_F(Message5Test, TheFirstReadinessQueryWaitsOutTheHandshakeOfABusThatAnswers) {
    INimbalMessageDispatcher* dispatcher = obtain();
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_TRUE(dispatcher->IsReady()) << "the caller would pause a whole poll for nothing";
    EXPECT_EQ(sendMessage(*dispatcher, "nimbal5/first", "x"), orvane::nimbal::api5::NIMBAL5_OK);
    EXPECT_TRUE(listener_->next(kArrival));
}

TEST_F(Message5Test, ABusThatIsStoppedLeavesItNotReadyUntilItRunsAgain) {
    // Paused after the fixture's listener has subscribed but before the dispatcher connects, so
    // only the dispatcher is left without a greeting. The optional lets the test resume the bus
    // midway by destroying the pause.
    std::optional<PausedBus> paused(std::in_place, *bus_);
    INimbalMessageDispatcher* dispatcher = obtain();
    ASSERT_NE(dispatcher, nullptr) << "the connection is started, not yet greeted";
    for (int query = 0; query < 3; ++query) {
        // Each query gets its own time bound, so one that blocks is noticed even when those before
        // it returned at once.
        const auto ready = returnsInTime(*paused, [&] { return dispatcher->IsReady(); });
        ASSERT_TRUE(ready) << "the readiness query waited on a stopped bus";
        EXPECT_FALSE(*ready);
    }
    EXPECT_EQ(sendMessage(*dispatcher, "nimbal5/early", "x"),
              orvane::nimbal::api5::NIMBAL5_NOT_CONNECTED);

    paused.reset();
    ASSERT_TRUE(becomesReady(*dispatcher));
    EXPECT_EQ(sendMessage(*dispatcher, "nimbal5/late", "x"), orvane::nimbal::api5::NIMBAL5_OK);
    // The first signal to arrive has to be the late one: the early message was refused outright
    // and not queued for when the bus runs again.
    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->type, "nimbal5/late");
}

TEST_F(Message5Test, ATextThatIsNotUtf8IsASendFailure) {
    INimbalMessageDispatcher* dispatcher = obtain();
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_TRUE(becomesReady(*dispatcher));
    // C3 opens a two-byte UTF-8 sequence, but the parenthesis after it (28 hex) is not a
    // continuation byte, which would lie between 80 and BF.
    EXPECT_EQ(sendMessage(*dispatcher, "nimbal5/t", "\xc3("),
              orvane::nimbal::api5::NIMBAL5_SEND_FAILED);
    EXPECT_TRUE(dispatcher->IsReady()) << "the connection survives a refused message";
    EXPECT_FALSE(listener_->next(kQuiet));
}

TEST_F(Message5Test, ABusThatStopsReadingFailsTheSendInsteadOfHanging) {
    INimbalMessageDispatcher* dispatcher = obtain();
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_TRUE(becomesReady(*dispatcher));
    const std::string payload = stallingPayload();
    {
        PausedBus paused(*bus_);
        // The release belongs to the bound too: closing a connection flushes it.
        const auto sent = returnsInTime(paused, [&] {
            // Runs on another thread, yet held_ needs no lock: returnsInTime waits for this call
            // to finish in both of its outcomes before the test goes on. The release takes held_
            // from 1 to 0, so TearDown has nothing left to give back for it.
            const int code = sendMessage(*dispatcher, "nimbal5/big", payload.c_str());
            giveBack();
            return code;
        });
        ASSERT_TRUE(sent) << "Send or ReleaseInstance waited on a bus that stopped reading";
        // The dispatcher was ready before the pause, so the failure belongs to the send and is not
        // reported as a missing connection.
        EXPECT_EQ(*sent, orvane::nimbal::api5::NIMBAL5_SEND_FAILED);
    }

    // Nothing of that message is left to go out late once the bus reads again;
    // the next holder connects anew.
    INimbalMessageDispatcher* fresh = obtain();
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(becomesReady(*fresh));
    EXPECT_EQ(sendMessage(*fresh, "nimbal5/after", "x"), orvane::nimbal::api5::NIMBAL5_OK);
    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->type, "nimbal5/after");
    EXPECT_FALSE(listener_->next(kQuiet));
}

TEST_F(Message5Test, GetInstanceErrorsLeaveThePointerAlone) {
    // Calls GetInstance directly, because obtain() expects success and always passes a valid
    // pointer.
    EXPECT_EQ(INimbalMessageDispatcher::GetInstance(nullptr),
              orvane::nimbal::api5::NIMBAL5_INVALID_ARGUMENT);

    listener_.reset();
    bus_.reset();
    pointAtMissingBus();
    // A marker that is neither null nor a real dispatcher, so that even writing null on failure
    // would be noticed. It is compared and never dereferenced.
    auto* untouched = reinterpret_cast<INimbalMessageDispatcher*>(0x1);
    INimbalMessageDispatcher* dispatcher = untouched;
    EXPECT_EQ(INimbalMessageDispatcher::GetInstance(&dispatcher),
              orvane::nimbal::api5::NIMBAL5_BUS_UNREACHABLE);
    EXPECT_EQ(dispatcher, untouched);
    INimbalMessageDispatcher::ReleaseInstance(); // unbalanced: harmless
}

} // namespace
