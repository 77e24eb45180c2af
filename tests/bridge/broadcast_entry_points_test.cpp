/*
 * Calls the two broadcast entry points against the fake bus and checks the return value, the
 * messages sent and the log. Sign-in goes through generation 4 first and then generation 5, and a
 * failure in the first does not stop the second; sign-out uses generation 5 alone. Only a null
 * status makes a call return false, so true does not prove that a message went out. Most cases
 * compare the whole list of new log lines, which also fixes the order of the steps.
 */
#include "bridge_fixture.h"
#include "fake_bus.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/nimbal_broadcast.h>
#include <NimbalBridge/nimbal_bus_presence.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace nimbal::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Lines from the entry points carry this name as both sub-domain and component. Lines from
// NimbalEventHandler keep it as the sub-domain and put their own name in the component.
constexpr const char* kDispatcher = "nimbalEventDispatcher";
// The text both generations must send for the status "signedIn" and the caller "KVN_Setup". The
// single space between the two inner elements is part of the expected bytes.
constexpr const char* kStatusPayload =
    "<KVNZELStatus><Status>signedIn</Status> <CallerID>KVN_Setup</CallerID></KVNZELStatus>";

LogLine line(const char* level, const char* subDomain, const char* component,
             const std::string& message) {
    return LogLine{level, subDomain, component, message};
}

LogLine entryLine(const char* level, const std::string& message) {
    return line(level, kDispatcher, kDispatcher, message);
}

// The facade's two lines when `subDomain` sets verbosity 4.
void appendLevelLines(std::vector<LogLine>& lines, const char* subDomain) {
    // A test appends this pair once for each time the code under test sets its level, so the
    // position of the pair in the expected list shows when that happened.
    lines.push_back(line("INFO", subDomain, subDomain, "Build Version - 10.0.0.163"));
    lines.push_back(line("INFO", subDomain, subDomain, "Logging Level verbosity Set  to 4"));
}

bool touchedGeneration4() {
    const auto& events = fake_bus::events();
    // rfind with position 0 can match only at the start, so this is a prefix test: "4:create KVN_"
    // matches, while "5:get" and "pause 50000" do not.
    return std::any_of(events.begin(), events.end(),
                       [](const std::string& e) { return e.rfind("4:", 0) == 0; });
}

// Adds nothing to the fixture; it gives these cases a suite name of their own.
class BroadcastEntryPointsTest : public BridgeTest {};

TEST_F(BroadcastEntryPointsTest, ANullStatusIsRefusedBeforeAnyBusIsTouched) {
    // With both services present, a missing install cannot be the reason for the refusal.
    installBothServices();
    // Needed for the two "Inside ..." lines below; the cases that leave trace lines off do not
    // expect them.
    enableTraceLines();
    EXPECT_FALSE(broadcastNimbalEvent("app", nullptr, "KVN_Setup", "x", "my.type"));
    EXPECT_FALSE(broadcastNimbalEventForSignout("app", nullptr));
    // Not even a "4:create" may be recorded, so the null check has to come before any dispatcher
    // is asked for.
    EXPECT_THAT(fake_bus::events(), IsEmpty());
    std::vector<LogLine> expected;
    appendLevelLines(expected, kDispatcher);
    expected.push_back(entryLine("TRACE", "Inside broadcastNimbalEvent..."));
    expected.push_back(
        entryLine("ERROR", "Invalid status message to broadcastNimbalEvent quitting..."));
    // The second call sets the level again, hence a second pair.
    appendLevelLines(expected, kDispatcher);
    expected.push_back(entryLine("TRACE", "Inside broadcastSignoutNimbalEvent..."));
    expected.push_back(
        entryLine("ERROR", "Invalid status message to broadcastSignoutNimbalEvent quitting..."));
    EXPECT_THAT(newLogLines(), ElementsAreArray(expected));
}

TEST_F(BroadcastEntryPointsTest, SignInGoesOutOnGeneration4ThenGeneration5) {
    installBothServices();
    // The null type makes generation 4 fall back to its default type. The fourth argument,
    // "ignored", appears in neither the payloads nor the log lines expected below.
    EXPECT_TRUE(broadcastNimbalEvent("app", "signedIn", "KVN_Setup", "ignored", nullptr));
    // ASSERT rather than EXPECT, because indexing an empty vector on the next line would be
    // undefined behaviour.
    ASSERT_EQ(fake_bus::sent4().size(), 1U);
    EXPECT_EQ(fake_bus::sent4()[0].type, "nimbal4/com.orvane.kvn.KVNZELStatus");
    EXPECT_EQ(fake_bus::sent4()[0].payload, kStatusPayload);
    ASSERT_EQ(fake_bus::sent5().size(), 1U);
    EXPECT_EQ(fake_bus::sent5()[0].type, "nimbal5/com.orvane.kvn.KVNZELStatus");
    EXPECT_EQ(fake_bus::sent5()[0].payload, kStatusPayload);
    const auto& events = fake_bus::events();
    ASSERT_FALSE(events.empty());
    // The first call recorded belongs to generation 4, which proves the order in the test's name.
    // The dispatcher is created under "KVN_", not under the "app" passed in.
    EXPECT_EQ(events.front(), "4:create KVN_");
    // Every dispatcher taken from generation 5 has been given back by the time the call returns.
    EXPECT_EQ(fake_bus::heldInstances(), 0);

    // The payload is logged before the missing type is noticed, and the generation 5 handler sets
    // its level only after generation 4 is done.
    std::vector<LogLine> expected;
    appendLevelLines(expected, kDispatcher);
    expected.push_back(
        entryLine("INFO", std::string("Nimbal4 Message Payload: ") + kStatusPayload));
    expected.push_back(line("INFO", kDispatcher, "NimbalEventHandler",
                            "message Type is empty to BroadCastMessage, setting message Type to "
                            "default"));
    appendLevelLines(expected, "Nimbal5EventHandler");
    EXPECT_THAT(newLogLines(), ElementsAreArray(expected));
}

TEST_F(BroadcastEntryPointsTest, TheCallersTypeIsForGeneration4Only) {
    installBothServices();
    // A null application id is replaced by a default and logged, and a null caller becomes an
    // empty CallerID element; neither stops the broadcast.
    EXPECT_TRUE(broadcastNimbalEvent(nullptr, "signedIn", nullptr, nullptr, "my.type"));
    ASSERT_EQ(fake_bus::sent4().size(), 1U);
    // A type given by the caller is used as it stands, without the "nimbal4/" prefix.
    EXPECT_EQ(fake_bus::sent4()[0].type, "my.type");
    const std::string payload =
        "<KVNZELStatus><Status>signedIn</Status> <CallerID></CallerID></KVNZELStatus>";
    EXPECT_EQ(fake_bus::sent4()[0].payload, payload);
    ASSERT_EQ(fake_bus::sent5().size(), 1U);
    // Generation 5 keeps its own type whatever the caller passed.
    EXPECT_EQ(fake_bus::sent5()[0].type, "nimbal5/com.orvane.kvn.KVNZELStatus");
    EXPECT_EQ(fake_bus::sent5()[0].payload, payload);

    std::vector<LogLine> expected;
    appendLevelLines(expected, kDispatcher);
    expected.push_back(entryLine("INFO", "Taking appId as default in broadcastNimbalEvent"));
    expected.push_back(entryLine("INFO", "Nimbal4 Message Payload: " + payload));
    appendLevelLines(expected, "Nimbal5EventHandler");
    EXPECT_THAT(newLogLines(), ElementsAreArray(expected));
}

TEST_F(BroadcastEntryPointsTest, AnEmptyStatusStillGoesOutOnBothGenerations) {
    installBothServices();
    // An empty status is not a null one: it passes the check that ends the call in the first case.
    EXPECT_TRUE(broadcastNimbalEvent("app", "", "KVN_Setup", nullptr, ""));
    ASSERT_EQ(fake_bus::sent4().size(), 1U);
    // Generation 4 refuses to build a message text from the empty status, logs an error and still
    // sends, with an empty payload. Generation 5 builds its text anyway, with an empty Status
    // element.
    EXPECT_EQ(fake_bus::sent4()[0].payload, "");
    ASSERT_EQ(fake_bus::sent5().size(), 1U);
    EXPECT_EQ(fake_bus::sent5()[0].payload,
              "<KVNZELStatus><Status></Status> <CallerID>KVN_Setup</CallerID></KVNZELStatus>");
    // Contains is enough here, as only these two lines matter and the rest of the log is covered
    // by other cases.
    EXPECT_THAT(newLogLines(), Contains(line("ERROR", kDispatcher, "NimbalEventHandler",
                                             "Invalid arguments to createNimbalMessage")));
    EXPECT_THAT(newLogLines(), Contains(entryLine("INFO", "Nimbal4 Message Payload: ")));
}

TEST_F(BroadcastEntryPointsTest, WithoutTheServiceManagerGeneration5StillSends) {
    // Only the broker is staged, so the launcher check fails and generation 4 is given up before
    // Create is called.
    stage(kDefaultBrokerPath);
    EXPECT_TRUE(broadcastNimbalEvent("app", "signedIn", "KVN_Setup", nullptr, nullptr));
    EXPECT_FALSE(touchedGeneration4());
    EXPECT_EQ(fake_bus::sent5().size(), 1U);
    std::vector<LogLine> expected;
    appendLevelLines(expected, kDispatcher);
    // Two lines report the one failure: the handler gives the cause, then the entry point says
    // that it got no dispatcher.
    expected.push_back(
        line("ERROR", kDispatcher, "NimbalEventHandler",
             "Failed in creating nimbal dispatcher, serviceManager is not installed."));
    expected.push_back(entryLine("WARN", "Failed to create dispatcher in broadcastNimbalEvent"));
    appendLevelLines(expected, "Nimbal5EventHandler");
    EXPECT_THAT(newLogLines(), ElementsAreArray(expected));
}

TEST_F(BroadcastEntryPointsTest, WithoutEitherServiceTheCallStillSucceeds) {
    // The result stays true although neither generation could send; the log is the only sign of
    // the failure.
    EXPECT_TRUE(broadcastNimbalEvent("app", "signedIn", "KVN_Setup", nullptr, nullptr));
    EXPECT_THAT(fake_bus::events(), IsEmpty());
    std::vector<LogLine> expected;
    appendLevelLines(expected, kDispatcher);
    expected.push_back(
        line("ERROR", kDispatcher, "NimbalEventHandler",
             "Failed in creating nimbal dispatcher, serviceManager is not installed."));
    expected.push_back(entryLine("WARN", "Failed to create dispatcher in broadcastNimbalEvent"));
    appendLevelLines(expected, "Nimbal5EventHandler");
    // The generation 5 handler reports its own missing service, after its level lines.
    expected.push_back(
        line("ERROR", "Nimbal5EventHandler", "Nimbal5EventHandler",
             "OrvaneIPCBroker not installed, nimbal5 event for sign in sending failed."));
    EXPECT_THAT(newLogLines(), ElementsAreArray(expected));
}

TEST_F(BroadcastEntryPointsTest, AFailedGeneration4BroadcastIsLoggedAndGeneration5Follows) {
    installBothServices();
    // The fake throws before it records a sent message, so sent4 stays empty even though Send was
    // called.
    fake_bus::generation4().sendThrows = true;
    // Passing a type keeps the notice about the default type out of the expected log.
    EXPECT_TRUE(broadcastNimbalEvent("app", "signedIn", "KVN_Setup", nullptr, "my.type"));
    EXPECT_THAT(fake_bus::sent4(), IsEmpty());
    EXPECT_EQ(fake_bus::sent5().size(), 1U);
    std::vector<LogLine> expected;
    appendLevelLines(expected, kDispatcher);
    expected.push_back(
        entryLine("INFO", std::string("Nimbal4 Message Payload: ") + kStatusPayload));
    // The handler catches the exception and logs it; the entry point then adds its own warning and
    // goes on to generation 5.
    expected.push_back(line("WARN", kDispatcher, "NimbalEventHandler",
                            "Exception caught in NimbalEventHandler BroadCastMessage, probably "
                            "serviceManager is not installed.."));
    expected.push_back(entryLine("WARN", "Failed to broadcast message in broadcastNimbalEvent"));
    appendLevelLines(expected, "Nimbal5EventHandler");
    EXPECT_THAT(newLogLines(), ElementsAreArray(expected));
}

TEST_F(BroadcastEntryPointsTest, SignOutGoesOutOnGeneration5Only) {
    installBothServices();
    // A null application id brings no log line here, unlike in the sign-in call.
    EXPECT_TRUE(broadcastNimbalEventForSignout(nullptr, "signedOut"));
    EXPECT_FALSE(touchedGeneration4());
    ASSERT_EQ(fake_bus::sent5().size(), 1U);
    // Sign-out has its own type and root element, and its payload has no CallerID.
    EXPECT_EQ(fake_bus::sent5()[0].type, "nimbal5/com.orvane.kvn.KVNSIGNOUTStatus");
    EXPECT_EQ(fake_bus::sent5()[0].payload,
              "<KVNSIGNOUTStatus><Status>signedOut</Status></KVNSIGNOUTStatus>");
    EXPECT_EQ(fake_bus::heldInstances(), 0);
    std::vector<LogLine> expected;
    appendLevelLines(expected, kDispatcher);
    appendLevelLines(expected, "Nimbal5EventHandler");
    EXPECT_THAT(newLogLines(), ElementsAreArray(expected));
}

// Preference files are the user's to write: bytes that once killed the
// broadcasting process must read as holding nothing. Each broadcast runs in a
// child, so a crash fails the case instead of ending the suite.
TEST_F(BroadcastEntryPointsTest, HostilePreferenceFilesNeitherCrashNorRegisterABroker) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The bytes hold NULs, which would end a plain C string early. That is why the first literal
    // is given its length of 23 and the second value is joined around a single '\0' character.
    const Case cases[] = {
        {"binary trailer with offsets of size 0",
         std::string("bplist00\xa2\x05\xfe\x01\0\0\0\0\0\0\0\x01\0l/", 23) + std::string(20, '\0') +
             "\x0b"},
        {"xml string holding a NUL",
         std::string("<?xml version=\"1.0\"?><plist><dict><key>OrvaneIPCBroker</key><string>A") +
             '\0' + "B</string></dict></plist>"},
    };
    const std::string file = sandbox().home + "/Library/Preferences/com.orvane.Nimbal.5.plist";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeFolders(sandbox().home + "/Library/Preferences");
        writeFile(file, c.bytes);
        // Nothing is staged in this case, so the child finds neither service at its fixed place
        // and the broker can only come from the preference file.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const bool sent =
                broadcastNimbalEvent("app", "signedIn", "KVN_Setup", nullptr, nullptr);
            // 6 is the answer for a broker that is not installed. The child then leaves through
            // _exit, so it neither goes on with the loop nor runs the exit handlers it inherited
            // from the test process.
            const int broker = orvane::nimbal::api5::IsOrvaneIPCBrokerInstalled();
            ::_exit(sent && broker == 6 ? 0 : 1);
        }
        EXPECT_EQ(waitForChild(pid, 60), 0);
    }
}

} // namespace
} // namespace nimbal::test
