/*
 * Drives Nimbal5EventHandler directly and checks the exact sequence of library calls and waits for
 * one send. A normal send sets the configuration, gets the dispatcher, polls until it is ready,
 * sends, waits once more and releases. The failure cases script an error code, an exception or a
 * null dispatcher, and check that one warning is logged and that every dispatcher obtained is
 * released. Events are recorded in order and pauses are not slept, so timing is tested without
 * delay.
 */
#include "bridge_fixture.h"
#include "fake_bus.h"

#include "bridge/nimbal5_event_handler.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbal::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr const char* kComponent = "Nimbal5EventHandler";
constexpr const char* kSignInType = "nimbal5/com.orvane.kvn.KVNZELStatus";
constexpr const char* kSignOutType = "nimbal5/com.orvane.kvn.KVNSIGNOUTStatus";

LogLine handlerLine(const char* level, const std::string& message) {
    return LogLine{level, kComponent, kComponent, message};
}

// The facade's two lines of the handler's own setLogLevel.
std::vector<LogLine> levelLines() {
    // Expected once for each send call, not once for each handler: cases that send twice through
    // one handler expect the pair twice.
    return {handlerLine("INFO", "Build Version - 10.0.0.163"),
            handlerLine("INFO", "Logging Level verbosity Set  to 4")};
}

std::vector<LogLine> levelLinesAnd(const LogLine& line) {
    std::vector<LogLine> lines = levelLines();
    lines.push_back(line);
    return lines;
}

// The calls of one send with a dispatcher that was ready after `polls`
// repeated queries.
std::vector<std::string> sendEvents(int polls, const char* type) {
    // With polls at 4 the list holds five "5:ready" entries with four pauses between them, then
    // the six closing calls: 3 + 8 + 6 = 17 events.
    std::vector<std::string> events = {"5:config KVN_ 1.0", "5:get", "5:ready"};
    for (int i = 0; i < polls; ++i) {
        events.emplace_back("pause 50000");
        events.emplace_back("5:ready");
    }
    // The pause between send and release belongs to every send, ready or not. The message outlives
    // the release, so its destructor comes last.
    for (const std::string& e :
         {std::string("5:message ") + type, std::string("5:payload"), std::string("5:send"),
          std::string("pause 50000"), std::string("5:release"), std::string("5:~message")}) {
        events.push_back(e);
    }
    return events;
}

class Nimbal5EventHandlerTest : public BridgeTest {
protected:
    void SetUp() override {
        // The base goes first, since it resets the bus and notes the log position that the checks
        // rely on.
        BridgeTest::SetUp();
        // Without a broker the handler stops before its first library call, so the cases here need
        // one by default.
        stage(kDefaultBrokerPath);
    }
};

TEST_F(Nimbal5EventHandlerTest, WithoutTheBrokerNothingIsCalledAndOneErrorLogged) {
    // Takes away the broker that SetUp staged.
    removeTree(sandbox().root + "/Applications");
    Nimbal5EventHandler handler;
    handler.sendNimbal5Message("signedIn", "KVN_Setup");
    handler.sendNimbal5MessageForSignout("signedOut");
    EXPECT_THAT(fake_bus::events(), IsEmpty());
    // The two error texts differ only in "sign in" and "signout", which tells the two calls apart.
    std::vector<LogLine> expected = levelLinesAnd(handlerLine(
        "ERROR", "OrvaneIPCBroker not installed, nimbal5 event for sign in sending failed."));
    for (const LogLine& line : levelLinesAnd(handlerLine(
             "ERROR",
             "OrvaneIPCBroker not installed, nimbal5 event for signout sending failed."))) {
        expected.push_back(line);
    }
    EXPECT_THAT(newLogLines(), ElementsAreArray(expected));
}

TEST_F(Nimbal5EventHandlerTest, AReadyDispatcherIsAskedOnceAndReleasedAfterTheOnlyWait) {
    enableTraceLines();
    Nimbal5EventHandler().sendNimbal5Message("signedIn", "KVN_Setup");
    // The default script is ready at the first query, so there are no polls and the one pause is
    // the wait before the release.
    EXPECT_EQ(fake_bus::events(), sendEvents(0, kSignInType));
    ASSERT_EQ(fake_bus::sent5().size(), 1U);
    EXPECT_EQ(fake_bus::sent5()[0].type, kSignInType);
    const std::string payload =
        "<KVNZELStatus><Status>signedIn</Status> <CallerID>KVN_Setup</CallerID></KVNZELStatus>";
    EXPECT_EQ(fake_bus::sent5()[0].payload, payload);
    EXPECT_EQ(fake_bus::heldInstances(), 0);
    // The payload is logged at trace level, so it needs the enableTraceLines call above.
    EXPECT_THAT(newLogLines(), ElementsAreArray(levelLinesAnd(
                                   handlerLine("TRACE", "Nimbal5 Message Payload: " + payload))));
}

TEST_F(Nimbal5EventHandlerTest, ReadinessIsPolledUntilTheFirstYes) {
    // The fifth query is the first to answer true, which makes four repeats after the first
    // question.
    fake_bus::generation5().readyFromQuery = 5;
    Nimbal5EventHandler().sendNimbal5MessageForSignout("signedOut");
    EXPECT_EQ(fake_bus::events(), sendEvents(4, kSignOutType));
    EXPECT_EQ(fake_bus::countOf("5:ready"), 5);
}

TEST_F(Nimbal5EventHandlerTest, ADispatcherNeverReadyStillGetsTheMessageAfterTwentyPolls) {
    // 0 means that the dispatcher never reports itself ready.
    fake_bus::generation5().readyFromQuery = 0;
    Nimbal5EventHandler().sendNimbal5Message("signedIn", "");
    EXPECT_EQ(fake_bus::events(), sendEvents(20, kSignInType));
    // One first query plus twenty repeats.
    EXPECT_EQ(fake_bus::countOf("5:ready"), 21);
    // Twenty pauses while polling plus the one between send and release.
    EXPECT_EQ(fake_bus::countOf("pause 50000"), 21);
    // Running out of polls does not end the call: the message is sent all the same.
    EXPECT_EQ(fake_bus::sent5().size(), 1U);
    EXPECT_EQ(fake_bus::heldInstances(), 0);
}

TEST_F(Nimbal5EventHandlerTest, SignOutPayloadCarriesNoCallerIdAndTextsGoUnescaped) {
    Nimbal5EventHandler handler;
    handler.sendNimbal5MessageForSignout("signedOut");
    handler.sendNimbal5MessageForSignout("a<b&c");
    // An empty status and the raw characters "&<" go through this call as well; the texts are put
    // into the payload unchanged, so it need not be well-formed XML.
    handler.sendNimbal5Message("", "&<");
    ASSERT_EQ(fake_bus::sent5().size(), 3U);
    EXPECT_EQ(fake_bus::sent5()[0].type, kSignOutType);
    EXPECT_EQ(fake_bus::sent5()[0].payload,
              "<KVNSIGNOUTStatus><Status>signedOut</Status></KVNSIGNOUTStatus>");
    EXPECT_EQ(fake_bus::sent5()[1].payload,
              "<KVNSIGNOUTStatus><Status>a<b&c</Status></KVNSIGNOUTStatus>");
    EXPECT_EQ(fake_bus::sent5()[2].payload,
              "<KVNZELStatus><Status></Status> <CallerID>&<</CallerID></KVNZELStatus>");
}

TEST_F(Nimbal5EventHandlerTest, AGetInstanceErrorIsLoggedWithItsCodeAndNothingMoreCalled) {
    // Positive and negative codes are treated alike: anything but 0 is an error.
    for (const int code : {1, 4, -3}) {
        fake_bus::reset();
        fake_bus::generation5().getInstanceCode = code;
        // The log is not cleared by fake_bus::reset, so lines from earlier rounds are still there
        // and have to be counted first.
        const std::size_t before = newLogLines().size();
        Nimbal5EventHandler().sendNimbal5Message("signedIn", "KVN_Setup");
        // No "5:release" follows, because no dispatcher was obtained.
        EXPECT_THAT(fake_bus::events(), ElementsAre("5:config KVN_ 1.0", "5:get"));
        const std::vector<LogLine> lines = newLogLines();
        // Two level lines and one warning are new in each round.
        ASSERT_EQ(lines.size(), before + 3);
        EXPECT_EQ(lines.back(),
                  handlerLine("WARN", "Unable to create instance of Nimbal5Dispatcher with error "
                                      "code " +
                                          std::to_string(code)));
    }
}

TEST_F(Nimbal5EventHandlerTest, AFailedSendIsLoggedWithItsCodeAndTheDispatcherReleased) {
    enableTraceLines();
    fake_bus::generation5().sendCode = 3;
    Nimbal5EventHandler handler;
    handler.sendNimbal5Message("signedIn", "KVN_Setup");
    // A rejected message goes through the same calls as an accepted one, with the wait and the
    // release included.
    EXPECT_EQ(fake_bus::events(), sendEvents(0, kSignInType));
    fake_bus::generation5().sendCode = 2;
    handler.sendNimbal5MessageForSignout("signedOut");
    // The bus is not reset between the two sends, so the count covers both.
    EXPECT_EQ(fake_bus::countOf("5:release"), 2);
    EXPECT_EQ(fake_bus::heldInstances(), 0);
    // Trace lines are on, yet no payload line is expected: it is logged only when the send
    // succeeds.
    std::vector<LogLine> expected = levelLinesAnd(
        handlerLine("WARN", "Failed to send Nimbal5 message KVNZELStatus with error code 3"));
    for (const LogLine& line : levelLinesAnd(handlerLine(
             "WARN", "Failed to send Nimbal5 message KVNSIGNOUTStatus with error code 2"))) {
        expected.push_back(line);
    }
    EXPECT_THAT(newLogLines(), ElementsAreArray(expected));
}

TEST_F(Nimbal5EventHandlerTest, WhatTheClientLibraryThrowsIsLoggedAndTheDispatcherReleased) {
    struct Case {
        const char* name;
        void (*script)(fake_bus::Generation5Script&);
        // How many "5:release" calls are expected: none when GetInstance itself threw, one in the
        // other cases. A release that throws is not tried again.
        int releases;
        // The text after the fixed prefix in the log: the exception's own message, or "unknown
        // exception" for the int that GetInstance throws.
        const char* what;
    };
    const Case cases[] = {
        {"GetInstance", [](fake_bus::Generation5Script& s) { s.getInstanceThrows = true; }, 0,
         "unknown exception"},
        {"IsReady", [](fake_bus::Generation5Script& s) { s.readyThrows = true; }, 1,
         "fake: readiness unknown"},
        {"Send", [](fake_bus::Generation5Script& s) { s.sendThrows = true; }, 1,
         "fake: send failed"},
        {"ReleaseInstance", [](fake_bus::Generation5Script& s) { s.releaseThrows = true; }, 1,
         "fake: release failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the failure scripted by the case before, so that one thing fails at a time.
        fake_bus::reset();
        c.script(fake_bus::generation5());
        const std::size_t before = newLogLines().size();
        Nimbal5EventHandler().sendNimbal5Message("signedIn", "KVN_Setup");
        EXPECT_EQ(fake_bus::countOf("5:release"), c.releases);
        // Holds for the throwing release too, since the fake lowers its count before it throws.
        EXPECT_EQ(fake_bus::heldInstances(), 0);
        const std::vector<LogLine> lines = newLogLines();
        ASSERT_EQ(lines.size(), before + 3);
        EXPECT_EQ(
            lines.back(),
            handlerLine("WARN", std::string("Exception caught in Nimbal5EventHandler: ") + c.what));
    }
}

TEST_F(Nimbal5EventHandlerTest, SuccessWithoutADispatcherIsAnErrorNotACrash) {
    fake_bus::generation5().getInstanceStoresNull = true;
    Nimbal5EventHandler().sendNimbal5Message("signedIn", "KVN_Setup");
    // A result of 0 counts as an instance held, so the release is still made although no
    // dispatcher came back; readiness is never asked.
    EXPECT_THAT(fake_bus::events(), ElementsAre("5:config KVN_ 1.0", "5:get", "5:release"));
    EXPECT_EQ(fake_bus::heldInstances(), 0);
    // The usual warning is reused, so it reports error code 0 here.
    EXPECT_THAT(newLogLines(), ElementsAreArray(levelLinesAnd(handlerLine(
                                   "WARN", "Unable to create instance of Nimbal5Dispatcher with "
                                           "error code 0"))));
}

} // namespace
} // namespace nimbal::test
