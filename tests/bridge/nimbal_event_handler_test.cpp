/*
 * Drives NimbalEventHandler against the scripted library in fake_bus and checks two records: the
 * calls that library received and the log lines the handler wrote. A test that needs a dispatcher
 * stages kLauncherPath before createDispatcher, because without it the handler gives up before it
 * reaches the library. The event lists are compared in full and in order, so one extra or missing
 * call fails a test. Texts, names and types are expected on the bus exactly as passed in.
 */
#include "bridge_fixture.h"
#include "fake_bus.h"

#include "bridge/nimbal_event_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nimbal::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kComponent = "NimbalEventHandler";
// Expected type when neither a caller nor setMessageType has supplied one. The handler puts the
// prefix on this default only; a type that is passed in arrives without it.
constexpr const char* kDefaultType = "nimbal4/com.orvane.kvn.KVNZELStatus";

// Builds a whole expected record, so a comparison covers the level and the component as well as
// the message.
LogLine handlerLine(const char* level, const std::string& message) {
    return LogLine{level, "bridge_tests", kComponent, message};
}

class NimbalEventHandlerTest : public BridgeTest {
protected:
    // A handler with a dispatcher from the fake, and the records cleared.
    NimbalEventHandler connectedHandler() {
        // Has to come before createDispatcher, which returns false when the path is not staged.
        stage(kLauncherPath);
        NimbalEventHandler handler;
        std::string name;
        EXPECT_TRUE(handler.createDispatcher(name));
        // Drops the create call from the record, so that a test's event list starts with the
        // test's own calls.
        fake_bus::reset();
        return handler;
    }
};

TEST_F(NimbalEventHandlerTest, WithoutTheServiceManagerTheBusLibraryIsNeverCalled) {
    NimbalEventHandler handler;
    std::string name = "Foo";
    EXPECT_FALSE(handler.createDispatcher(name));
    // The empty record shows that the handler looks for the service manager before its first
    // library call.
    EXPECT_THAT(fake_bus::events(), IsEmpty());
    EXPECT_THAT(
        newLogLines(),
        ElementsAre(handlerLine(
            "ERROR", "Failed in creating nimbal dispatcher, serviceManager is not installed.")));
}

TEST_F(NimbalEventHandlerTest, DispatcherIsCreatedUnderTheGivenNameOrKVN) {
    stage(kLauncherPath);
    // An empty name selects "KVN_"; another name is used as it stands, so "a b<&" gives the event
    // "4:create a b<&".
    for (const auto& [given, used] :
         {std::pair{"", "KVN_"}, std::pair{"Foo", "Foo"}, std::pair{"a b<&", "a b<&"}}) {
        // The record grows with each create, so without this the second round would see two events
        // where one is expected.
        fake_bus::reset();
        NimbalEventHandler handler;
        std::string name = given;
        EXPECT_TRUE(handler.createDispatcher(name));
        EXPECT_THAT(fake_bus::events(), ElementsAre(std::string("4:create ") + used));
    }
    EXPECT_THAT(newLogLines(), IsEmpty());
}

TEST_F(NimbalEventHandlerTest, ANullOrThrowingCreateIsLoggedAndFails) {
    stage(kLauncherPath);
    struct Case {
        fake_bus::Outcome outcome;
        LogLine line;
    };
    // The two failures differ only in the log: a null result is an ERROR, an exception a WARN.
    // createDispatcher returns false for both.
    const Case cases[] = {
        {fake_bus::Outcome::Fail, handlerLine("ERROR", "Failed in creating nimbal dispatcher")},
        {fake_bus::Outcome::Throw,
         handlerLine("WARN", "Exception caught in NimbalEventHandler createDispatcher, probably "
                             "serviceManager is not installed..")},
    };
    for (const Case& c : cases) {
        fake_bus::generation4().create = c.outcome;
        NimbalEventHandler handler;
        std::string name;
        EXPECT_FALSE(handler.createDispatcher(name));
        // Without a dispatcher the message is still made, but nothing is sent.
        std::string type;
        std::string payload = "p";
        // True here does not mean delivered. It says that no step threw, and a missing dispatcher
        // does not count as a failure.
        EXPECT_TRUE(handler.BroadCastMessage(type, payload));
        EXPECT_EQ(fake_bus::countOf("4:send"), 0);
    }
    const LogLine emptyType = handlerLine(
        "INFO", "message Type is empty to BroadCastMessage, setting message Type to default");
    // Log lines add up over both rounds: each gives its create failure first, then the note about
    // the empty type.
    EXPECT_THAT(newLogLines(), ElementsAre(cases[0].line, emptyType, cases[1].line, emptyType));
}

TEST_F(NimbalEventHandlerTest, PayloadCarriesTheTextsUnescaped) {
    NimbalEventHandler handler;
    std::string status = "signedIn";
    std::string callerId = "KVN_Setup";
    std::string payload;
    // Neither staging nor a dispatcher is needed, since the payload is put together from the two
    // texts alone. The single space between the two elements is part of the expected result.
    EXPECT_TRUE(handler.createNimbalMessage(status, callerId, payload));
    EXPECT_EQ(
        payload,
        "<KVNZELStatus><Status>signedIn</Status> <CallerID>KVN_Setup</CallerID></KVNZELStatus>");

    // The payload still holds the first message here, so the exact comparison also shows that it
    // is replaced and not appended to.
    status = "a<b&c>";
    // An empty caller ID is accepted and gives an empty element, whereas an empty status is
    // refused.
    callerId = "";
    EXPECT_TRUE(handler.createNimbalMessage(status, callerId, payload));
    EXPECT_EQ(payload,
              "<KVNZELStatus><Status>a<b&c></Status> <CallerID></CallerID></KVNZELStatus>");

    // Text that already looks escaped is neither escaped again nor decoded.
    callerId = "&amp;<x/>";
    EXPECT_TRUE(handler.createNimbalMessage(status, callerId, payload));
    EXPECT_EQ(
        payload,
        "<KVNZELStatus><Status>a<b&c></Status> <CallerID>&amp;<x/></CallerID></KVNZELStatus>");
    EXPECT_THAT(newLogLines(), IsEmpty());
}

TEST_F(NimbalEventHandlerTest, AnEmptyStatusLeavesThePayloadAsItWas) {
    NimbalEventHandler handler;
    std::string status;
    std::string callerId = "KVN_Setup";
    // Starts out non-empty, so that a payload left alone can be told from one that was cleared.
    std::string payload = "before";
    EXPECT_FALSE(handler.createNimbalMessage(status, callerId, payload));
    EXPECT_EQ(payload, "before");
    EXPECT_THAT(newLogLines(),
                ElementsAre(handlerLine("ERROR", "Invalid arguments to createNimbalMessage")));
}

TEST_F(NimbalEventHandlerTest, AnEmptyTypeSendsUnderThePrefixedDefault) {
    NimbalEventHandler handler = connectedHandler();
    std::string type;
    std::string payload = "<a>&</a>";
    EXPECT_TRUE(handler.BroadCastMessage(type, payload));
    // The message is destroyed after the send, so it lives through the whole call and is not left
    // behind.
    EXPECT_THAT(fake_bus::events(), ElementsAre(std::string("4:message ") + kDefaultType,
                                                "4:payload", "4:send", "4:~message"));
    // Must stop the test on a mismatch, because the lines below index into the list.
    ASSERT_EQ(fake_bus::sent4().size(), 1U);
    EXPECT_EQ(fake_bus::sent4()[0].type, kDefaultType);
    EXPECT_EQ(fake_bus::sent4()[0].payload, "<a>&</a>");
    EXPECT_THAT(newLogLines(),
                ElementsAre(handlerLine("INFO", "message Type is empty to BroadCastMessage, "
                                                "setting message Type to default")));
}

TEST_F(NimbalEventHandlerTest, AGivenTypeIsUsedExactlyAndKept) {
    NimbalEventHandler handler = connectedHandler();
    // Switched on after the set-up, so that trace lines from creating the dispatcher cannot get
    // into the expected list.
    enableTraceLines();
    std::string type = "my.type";
    std::string payload = "one";
    EXPECT_TRUE(handler.BroadCastMessage(type, payload));
    std::string empty;
    payload = "two";
    // A type that was passed once becomes the handler's default. The log speaks of the default,
    // yet the message goes out as "my.type" and not as kDefaultType.
    EXPECT_TRUE(handler.BroadCastMessage(empty, payload));
    ASSERT_EQ(fake_bus::sent4().size(), 2U);
    EXPECT_EQ(fake_bus::sent4()[0].type, "my.type");
    EXPECT_EQ(fake_bus::sent4()[1].type, "my.type");
    EXPECT_THAT(
        newLogLines(),
        ElementsAre(handlerLine("TRACE", "Nimbal Data broadcasted with type:my.type data:one"),
                    handlerLine("INFO", "message Type is empty to BroadCastMessage, setting "
                                        "message Type to default"),
                    handlerLine("TRACE", "Nimbal Data broadcasted with type:my.type data:two")));
}

TEST_F(NimbalEventHandlerTest, SetMessageTypeReplacesTheDefault) {
    NimbalEventHandler handler = connectedHandler();
    std::string type = "set.type";
    // Stores the type without sending; the empty type passed below then picks it up.
    EXPECT_TRUE(handler.setMessageType(type));
    std::string empty;
    std::string payload = "p";
    EXPECT_TRUE(handler.BroadCastMessage(empty, payload));
    ASSERT_EQ(fake_bus::sent4().size(), 1U);
    EXPECT_EQ(fake_bus::sent4()[0].type, "set.type");
}

TEST_F(NimbalEventHandlerTest, WithoutADispatcherNothingIsSentAndNoTraceWritten) {
    enableTraceLines();
    NimbalEventHandler handler;
    std::string type = "my.type";
    std::string payload = "p";
    EXPECT_TRUE(handler.BroadCastMessage(type, payload));
    // The message is made, filled and destroyed, but there is no send. The trace line belongs to
    // the send and is missing as well.
    EXPECT_THAT(fake_bus::events(), ElementsAre("4:message my.type", "4:payload", "4:~message"));
    EXPECT_THAT(newLogLines(), IsEmpty());
}

TEST_F(NimbalEventHandlerTest, WhatTheBusLibraryThrowsBecomesAWarning) {
    struct Case {
        const char* name;
        void (*script)(fake_bus::Generation4Script&);
        // The calls up to and including the one that throws. When making the message throws, no
        // message exists, so no "4:~message" follows; in the other cases the message is destroyed
        // although the call failed.
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"making the message",
         [](fake_bus::Generation4Script& s) { s.messageThrows = true; },
         {"4:message my.type"}},
        {"setting the payload",
         [](fake_bus::Generation4Script& s) { s.setPayloadThrows = true; },
         {"4:message my.type", "4:payload", "4:~message"}},
        {"sending",
         [](fake_bus::Generation4Script& s) { s.sendThrows = true; },
         {"4:message my.type", "4:payload", "4:send", "4:~message"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbalEventHandler handler = connectedHandler();
        // Set once connectedHandler has made its dispatcher and called reset, so that the fault
        // meets only the broadcast below.
        c.script(fake_bus::generation4());
        enableTraceLines();
        // Lines from earlier rounds are still in the log, so each round counts from here and
        // expects exactly one more.
        const std::size_t before = newLogLines().size();
        std::string type = "my.type";
        std::string payload = "p";
        EXPECT_FALSE(handler.BroadCastMessage(type, payload));
        EXPECT_EQ(fake_bus::events(), c.events);
        const std::vector<LogLine> lines = newLogLines();
        // Guards the call to back() below, which is undefined on an empty vector.
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(),
                  handlerLine("WARN", "Exception caught in NimbalEventHandler BroadCastMessage, "
                                      "probably serviceManager is not installed.."));
    }
}

} // namespace
} // namespace nimbal::test
