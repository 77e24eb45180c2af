#include "posted_notifications.h"
#include "private_bus.h"
#include "stalled_bus.h"

#include "platform/desktop/distributed_notification.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr const char* kName = "com.orvane.test.Notification";
constexpr const char* kObject = "com.orvane.test";

void post() {
    nimbal::platform::postDistributedNotification(kName, kObject);
}

bool postAndReturn() {
    post();
    return true;
}

// A post that did not come back long after its own time limit is a hang.
// (Without a bus to resume, a hung post still ends at sd-bus's own limit.)
bool postReturnsInTime() {
    auto posting = std::async(std::launch::async, post);
    return posting.wait_for(15s) == std::future_status::ready;
}

TEST(NotificationPostTest, ReachesListenersOfTheSystemBus) {
    const nimbal::test::PrivateBus bus;
    nimbal::test::PostedNotifications posted;
    post();
    const auto notification = posted.next(5s);
    ASSERT_TRUE(notification.has_value());
    EXPECT_EQ(notification->name, kName);
    EXPECT_EQ(notification->object, kObject);
}

TEST(NotificationPostTest, ABusThatDoesNotAnswerHoldsThePosterOnlyForItsTimeLimit) {
    {
        nimbal::test::PrivateBus bus;
        nimbal::test::PausedBus paused(bus);
        EXPECT_TRUE(nimbal::test::returnsInTime(paused, postAndReturn).has_value()) << "paused bus";
    }
    {
        const nimbal::test::SilentBus silent;
        EXPECT_TRUE(postReturnsInTime()) << "a socket that never greets";
    }
    nimbal::test::pointAtMissingBus();
    EXPECT_TRUE(postReturnsInTime()) << "no bus at all";
}

} // namespace
