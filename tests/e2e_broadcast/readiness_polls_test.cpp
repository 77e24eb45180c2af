// How often the bridge pauses for the generation-5 readiness poll, seen
// through the pause seam so that no pause is spent.
#include <NimbalBridge/nimbal_broadcast.h>

#include "bridge/pause.h"
#include "bus_listening.h"
#include "private_bus.h"
#include "staged_services.h"
#include "stalled_bus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using namespace nimbal::test;
using std::chrono::microseconds;

// Guards pausesTaken between recordPause, which runs inside the broadcast, and pauses(), which the
// test calls.
std::mutex pausesMutex;
// In microseconds, which a failure prints legibly.
std::vector<long long> pausesTaken;

// Stands in for the bridge's pause: it notes the length and returns at once, so 21 pauses of 50 ms
// cost no waiting.
void recordPause(microseconds length) {
    const std::lock_guard<std::mutex> hold(pausesMutex);
    pausesTaken.push_back(length.count());
}

class ReadinessPollsTest : public ::testing::Test {
protected:
    void SetUp() override {
        stageBusServices();
        // Cleared while no recorder is installed, hence without the mutex.
        pausesTaken.clear();
        nimbal::bridge::test_seam::replacePause(recordPause);
    }
    void TearDown() override {
        // The seam is global to the process, so a recorder left in place would go on swallowing
        // the pauses of later tests.
        nimbal::bridge::test_seam::replacePause(nullptr);
        unstageBusServices();
    }

    static std::vector<long long> pauses() {
        const std::lock_guard<std::mutex> hold(pausesMutex);
        return pausesTaken;
    }

    PrivateBus bus_;
    std::unique_ptr<nimbal::bus::BusListener> listener_ = listenOnBus();
};

// 50 ms, in the unit recordPause stores.
constexpr long long kPoll = 50000;

TEST_F(ReadinessPollsTest, ABusThatAnswersCostsOnlyThePauseBeforeTheRelease) {
    ASSERT_TRUE(broadcastNimbalEventForSignout("app", "signedOut"));
    EXPECT_EQ(pauses(), std::vector<long long>{kPoll});
    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->type, "nimbal5/com.orvane.kvn.KVNSIGNOUTStatus");
}

TEST_F(ReadinessPollsTest, AStoppedBusIsPolledTwentyTimesAndTheSendFails) {
    // Held in an optional so that reset() can let the bus run again in the middle of the test.
    std::optional<PausedBus> paused(std::in_place, bus_);
    const std::size_t mark = logSize();
    const auto returned =
        returnsInTime(*paused, [] { return broadcastNimbalEventForSignout("app", "signedOut"); });
    ASSERT_TRUE(returned) << "the broadcast waited on a stopped bus";
    // The outer result says that the call came back in time, the inner one is what it returned:
    // true even though the send failed, which shows only in the log.
    EXPECT_TRUE(*returned);
    EXPECT_EQ(pauses(), std::vector<long long>(21, kPoll)) << "20 polls, then the release";
    EXPECT_EQ(countLogged(mark, "WARN",
                          "Failed to send Nimbal5 message KVNSIGNOUTStatus with error code 2"),
              1);
    paused.reset();
    EXPECT_FALSE(listener_->next(kQuiet)) << "nothing goes out once the bus runs again";
}

} // namespace
