/*
 * Runs the monitor tool as a child process on a private bus, sends to it through the real
 * dispatchers of both generations, and checks its printed lines and exit status. The expected
 * statuses are 0 for a normal end, 1 for a failure while running and 2 for malformed options.
 */
#include <NimbalBridge/nimbal_message4.h>
#include <NimbalBridge/nimbal_message5.h>

#include "monitor_process.h"
#include "private_bus.h"
#include "support/processes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace api = orvane::nimbal::api;
namespace api5 = orvane::nimbal::api5;
using namespace nimbal::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

void sendOnGeneration4(const char* type, const char* payload) {
    api::INimbalMessageDispatcher* dispatcher =
        api::INimbalMessageDispatcher::Create("KVN_", nullptr, nullptr);
    // A failed ASSERT leaves only this helper; the calling test goes on and then fails on the
    // monitor's output or status.
    ASSERT_NE(dispatcher, nullptr);
    api::SuiteMessage message(type);
    message.SetPayload(payload);
    EXPECT_TRUE(dispatcher->Send(message));
}

void sendOnGeneration5(const char* type, const char* payload) {
    api5::INimbalMessageDispatcher* dispatcher = nullptr;
    ASSERT_EQ(api5::INimbalMessageDispatcher::GetInstance(&dispatcher), api5::NIMBAL5_OK);
    // Stops after 100 polls even if the dispatcher is not ready. The send is still tried, and its
    // code then shows the failure.
    for (int polls = 0; polls < 100 && !dispatcher->IsReady(); ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    api5::SuiteMessage message(type);
    message.SetPayload(payload);
    EXPECT_EQ(dispatcher->Send(message), api5::NIMBAL5_OK);
    api5::INimbalMessageDispatcher::ReleaseInstance();
}

TEST(MonitorTest, PrintsBothGenerationsAndEndsAfterTheCount) {
    PrivateBus bus;
    MonitorProcess monitor({"--count", "2", "--timeout", "30"});
    // The bus does not keep signals for late subscribers, so anything sent before the monitor
    // listens would be lost and the count never reached.
    ASSERT_TRUE(monitor.waitUntilListening()) << monitor.errors();
    sendOnGeneration4("nimbal4/com.orvane.kvn.KVNZELStatus", "<Status>in</Status> <CallerID>");
    sendOnGeneration5("nimbal5/com.orvane.kvn.KVNSIGNOUTStatus", "<Status>out</Status>");
    EXPECT_EQ(monitor.finish(), 0) << monitor.errors();
    // Each line holds the generation, the type and the payload, separated by single spaces. The
    // spaces and the unclosed tag inside the first payload must be printed as they are.
    EXPECT_THAT(monitor.lines(),
                ElementsAre("4 nimbal4/com.orvane.kvn.KVNZELStatus <Status>in</Status> <CallerID>",
                            "5 nimbal5/com.orvane.kvn.KVNSIGNOUTStatus <Status>out</Status>"));
}

TEST(MonitorTest, ATimeoutBeforeTheCountIsAFailure) {
    PrivateBus bus;
    MonitorProcess monitor({"--count", "1", "--timeout", "1"});
    ASSERT_TRUE(monitor.waitUntilListening()) << monitor.errors();
    EXPECT_EQ(monitor.finish(), 1);
    EXPECT_TRUE(monitor.lines().empty());
}

TEST(MonitorTest, WithoutACountTheTimeoutEndsItNormally) {
    PrivateBus bus;
    MonitorProcess monitor({"--timeout", "1"});
    ASSERT_TRUE(monitor.waitUntilListening()) << monitor.errors();
    // Has to arrive within the monitor's one second; with no count given, the message itself does
    // not end the run.
    sendOnGeneration4("nimbal4/only", "one");
    EXPECT_EQ(monitor.finish(), 0);
    EXPECT_THAT(monitor.lines(), ElementsAre("4 nimbal4/only one"));
}

TEST(MonitorTest, WithoutABusItFails) {
    pointAtMissingBus();
    MonitorProcess monitor({"--count", "1", "--timeout", "5"});
    // Returns as soon as the child has ended, not after the full ten seconds, and leaves the exit
    // status for finish to collect.
    EXPECT_FALSE(monitor.waitUntilListening());
    EXPECT_EQ(monitor.finish(), 1);
    EXPECT_THAT(monitor.errors(), HasSubstr("cannot listen on the system bus"));
}

TEST(MonitorTest, RefusesMalformedOptions) {
    // In turn: a missing value, a zero count, a negative timeout, a word in place of a number, and
    // an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {"--count"}, {"--count", "0"}, {"--timeout", "-1"}, {"--count", "two"}, {"--every", "1"},
    };
    for (const auto& options : cases) {
        std::vector<std::string> argv{NIMBAL_TOOL, "monitor"};
        argv.insert(argv.end(), options.begin(), options.end());
        EXPECT_EQ(runCommand(argv), 2) << options[0];
    }
}

} // namespace
