#include "bus_listening.h"
#include "private_bus.h"
#include "staged_services.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace nimbal::test;

// `nimbal --root <sandbox root> ARGS...` with the test's HOME and bus.
int runTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{NIMBAL_TOOL, "--root", sandbox().root};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCommand(argv);
}

class BroadcastToolTest : public ::testing::Test {
protected:
    void SetUp() override { stageBusServices(); }
    void TearDown() override { unstageBusServices(); }

    PrivateBus bus_;
    std::unique_ptr<nimbal::bus::BusListener> listener_ = listenOnBus();
};

TEST_F(BroadcastToolTest, BroadcastPassesStatusCallerAndType) {
    ASSERT_EQ(runTool({"broadcast", "--status", "signedIn", "--caller", "KVN_Setup", "--type",
                       "my.type", "--app", "com.orvane.setup"}),
              0);
    const std::string payload =
        "<KVNZELStatus><Status>signedIn</Status> <CallerID>KVN_Setup</CallerID></KVNZELStatus>";
    const auto first = listener_->next(kArrival);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, "my.type");
    EXPECT_EQ(first->payload, payload);
    const auto second = listener_->next(kArrival);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->type, "nimbal5/com.orvane.kvn.KVNZELStatus");
    EXPECT_EQ(second->payload, payload);
}

TEST_F(BroadcastToolTest, SignoutSendsTheSignOutMessage) {
    ASSERT_EQ(runTool({"signout", "--status", "signedOut"}), 0);
    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->generation, 5);
    EXPECT_EQ(received->type, "nimbal5/com.orvane.kvn.KVNSIGNOUTStatus");
    EXPECT_EQ(received->payload, "<KVNSIGNOUTStatus><Status>signedOut</Status></KVNSIGNOUTStatus>");
}

TEST_F(BroadcastToolTest, WithoutAStatusTheLibraryRefusesAndTheToolFails) {
    const std::size_t mark = logSize();
    EXPECT_EQ(runTool({"broadcast", "--caller", "KVN_Setup"}), 1);
    EXPECT_EQ(runTool({"signout"}), 1);
    EXPECT_FALSE(listener_->next(kQuiet));
    EXPECT_EQ(
        countLogged(mark, "ERROR", "Invalid status message to broadcastNimbalEvent quitting..."),
        1);
    EXPECT_EQ(countLogged(mark, "ERROR",
                          "Invalid status message to broadcastSignoutNimbalEvent quitting..."),
              1);
}

TEST_F(BroadcastToolTest, MalformedArgumentsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"broadcast", "--status"},
        {"broadcast", "--status", "s", "--colour", "red"},
        {"signout", "--caller", "x"},
        {"signout", "--status", "s", "extra"},
    };
    for (const auto& arguments : cases) {
        EXPECT_EQ(runTool(arguments), 2) << arguments[1];
    }
    EXPECT_FALSE(listener_->next(kQuiet));
}

} // namespace
