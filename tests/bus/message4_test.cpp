/*
 * Drives the generation 4 dispatcher against a private bus and checks what a listener on the same
 * bus receives. The bus has to start before the listener subscribes, because starting it puts its
 * address into the environment. Tests that need a different bus drop the listener and then the old
 * bus, set up the replacement, and call Create afterwards so that it meets the new address.
 * Dispatcher pointers are never released here; after a bus is lost or stalls, a test asks Create
 * again instead of reusing the old pointer.
 */
#include <NimbalBridge/nimbal_message4.h>

#include "bus_listening.h"
#include "private_bus.h"
#include "stalled_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace {

using orvane::nimbal::api::INimbalMessageDispatcher;
using orvane::nimbal::api::SuiteMessage;
using namespace nimbal::test;

bool sendMessage(INimbalMessageDispatcher& dispatcher, const char* type, const char* payload) {
    SuiteMessage message(type);
    message.SetPayload(payload);
    return dispatcher.Send(message);
}

class Message4Test : public ::testing::Test {
protected:
    // Must stay above listener_: members are built in declaration order, and the listener
    // subscribes at the address this bus exports. They are destroyed in reverse, so the listener
    // leaves while the daemon still runs.
    std::optional<PrivateBus> bus_{std::in_place};
    std::unique_ptr<nimbal::bus::BusListener> listener_ = listenOnBus();
};

TEST_F(Message4Test, SendsOneSignalWithClientTypeAndPayloadUnchanged) {
    INimbalMessageDispatcher* dispatcher =
        INimbalMessageDispatcher::Create("KVN_", nullptr, nullptr);
    ASSERT_NE(dispatcher, nullptr);
    // The bare <, the ampersand, the quotes and the two-byte character C3 A9 would each come out
    // different if the payload were escaped or re-encoded on its way.
    const char* payload =
        "<KVNZELStatus><Status>a<b & \"c\" \xc3\xa9</Status> <CallerID></CallerID></KVNZELStatus>";
    EXPECT_TRUE(sendMessage(*dispatcher, "nimbal4/com.orvane.kvn.KVNZELStatus", payload));

    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->generation, 4);
    EXPECT_EQ(received->client, "KVN_");
    EXPECT_EQ(received->type, "nimbal4/com.orvane.kvn.KVNZELStatus");
    EXPECT_EQ(received->payload, payload);
    EXPECT_FALSE(listener_->next(kQuiet)) << "one send, one signal";
}

TEST_F(Message4Test, KeepsOneDispatcherPerClientName) {
    INimbalMessageDispatcher* first = INimbalMessageDispatcher::Create("KVN_", nullptr, nullptr);
    INimbalMessageDispatcher* again = INimbalMessageDispatcher::Create("KVN_", nullptr, nullptr);
    INimbalMessageDispatcher* other = INimbalMessageDispatcher::Create("Foo", nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);

    // Sending through the second dispatcher shows that the name given to Create travels with the
    // signal. The type has no generation prefix and must arrive without one being added.
    ASSERT_TRUE(sendMessage(*other, "my.type", ""));
    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->client, "Foo");
    EXPECT_EQ(received->type, "my.type");
    EXPECT_EQ(received->payload, "");
}

TEST_F(Message4Test, WithoutABusThereIsNoDispatcher) {
    listener_.reset();
    bus_.reset();
    pointAtMissingBus();
    // No other test here uses this client name, so a dispatcher kept from an earlier test cannot
    // answer in place of a new one.
    EXPECT_EQ(INimbalMessageDispatcher::Create("NoBus", nullptr, nullptr), nullptr);
}

TEST_F(Message4Test, ABusThatNeverAnswersGivesNoDispatcher) {
    listener_.reset();
    bus_.reset();
    const SilentBus silent;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(INimbalMessageDispatcher::Create("Silent", nullptr, nullptr), nullptr);
    // The library gives up after its own short wait for the greeting; sd-bus
    // alone would wait 90 seconds, on connecting and again on closing.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(Message4Test, ReconnectsWhenTheBusWasRestarted) {
    INimbalMessageDispatcher* before = INimbalMessageDispatcher::Create("KVN_", nullptr, nullptr);
    ASSERT_NE(before, nullptr);
    listener_.reset();
    // emplace destroys the old bus, and so stops its daemon, before it builds the new one and
    // exports the new address.
    bus_.emplace(); // a new daemon at a new address
    listener_ = listenOnBus();

    INimbalMessageDispatcher* after = INimbalMessageDispatcher::Create("KVN_", nullptr, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(sendMessage(*after, "nimbal4/after.restart", "x"));
    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->type, "nimbal4/after.restart");
}

TEST_F(Message4Test, ATextThatIsNotUtf8CannotBeSent) {
    INimbalMessageDispatcher* dispatcher =
        INimbalMessageDispatcher::Create("KVN_", nullptr, nullptr);
    ASSERT_NE(dispatcher, nullptr);
    // The bytes FF and FE occur nowhere in valid UTF-8, which D-Bus requires of its strings.
    EXPECT_FALSE(sendMessage(*dispatcher, "nimbal4/t", "\xff\xfe"));
    EXPECT_FALSE(listener_->next(kQuiet));
}

TEST_F(Message4Test, ABusThatStopsReadingFailsTheSendInsteadOfHanging) {
    INimbalMessageDispatcher* dispatcher =
        INimbalMessageDispatcher::Create("Stalled", nullptr, nullptr);
    ASSERT_NE(dispatcher, nullptr);
    const std::string payload = stallingPayload();
    {
        // Paused only after Create, which needs a bus that answers. The end of this scope resumes
        // the daemon, so the second Create below can connect.
        PausedBus paused(*bus_);
        const auto sent = returnsInTime(
            paused, [&] { return sendMessage(*dispatcher, "nimbal4/big", payload.c_str()); });
        // Two outcomes are kept apart: an empty optional means that Send did not return within the
        // bound, while a false inside it means that Send returned and reported the failure.
        ASSERT_TRUE(sent) << "Send waited on a bus that stopped reading";
        EXPECT_FALSE(*sent);
    }

    // The stuck connection went with the rest of that message: once the bus
    // reads again, the client connects anew and only the next message arrives.
    dispatcher = INimbalMessageDispatcher::Create("Stalled", nullptr, nullptr);
    ASSERT_NE(dispatcher, nullptr);
    EXPECT_TRUE(sendMessage(*dispatcher, "nimbal4/after", "x"));
    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->type, "nimbal4/after");
    EXPECT_FALSE(listener_->next(kQuiet));
}

} // namespace
