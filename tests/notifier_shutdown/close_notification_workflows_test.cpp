#include "../locks/foreign_sets.h"
#include "../locks/forked_child.h"
#include "notifier_processes.h"
#include "posted_notifications.h"
#include "private_bus.h"
#include "support/private_namespaces.h"
#include "support/processes.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"
#include "util_files/tamis_log.h"

#include <NimbalBridge/util_notifier.h>

#include "util/process/notifier_test_seam.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nimbal::test::ChildProgram;

constexpr int kNotifierLockId = 77445459;
constexpr const char* kTerminateName =
    "com.orvane.kavelin.KVNNotifier.TerminateInstance_Notification";
constexpr const char* kSender = "com.orvane.kavelin.KVNNotifier";
constexpr const char* kCloseWarning =
    "Error Failed to close Notification Workflows. Trying to kill update notifier.";
constexpr const char* kKillWarning = "Error Failed to kill update notifier.";

// There is no real notifier on a test machine; a set of its key left behind
// is a crashed test's, and goes before and after each test. The shutdown kills
// by what processes run, so the tests run only where they can reach nothing
// but their own processes.
class CloseNotificationWorkflowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nimbal::test::inPrivateNamespaces()) {
            GTEST_SKIP() << "needs root, to run in PID, mount and IPC namespaces of its own";
        }
        nimbal::test::removeSemaphoreSet("/tmp", kNotifierLockId);
        bus = std::make_unique<nimbal::test::PrivateBus>();
        posted = std::make_unique<nimbal::test::PostedNotifications>();
    }

    void TearDown() override {
        nimbal::util::test_seam::resetNotifierWaits();
        posted.reset();
        bus.reset();
        nimbal::test::removeSemaphoreSet("/tmp", kNotifierLockId);
    }

    // A notifier holding its slot and listening; `fromBundle` false runs it
    // from the build folder, whose path does not name the notifier.
    static std::unique_ptr<ChildProgram> startNotifier(bool stubborn, bool fromBundle = true) {
        auto notifier = std::make_unique<ChildProgram>(
            fromBundle ? nimbal::test::notifierCopy() : std::string(NIMBAL_TEST_NOTIFIER),
            stubborn ? "--stubborn" : "");
        EXPECT_TRUE(notifier->printed("ready"));
        return notifier;
    }

    void expectTerminationPosted() {
        const auto notification = posted->next(5s);
        ASSERT_TRUE(notification.has_value()) << "no notification was posted";
        EXPECT_EQ(notification->name, kTerminateName);
        EXPECT_EQ(notification->object, kSender);
    }

    std::unique_ptr<nimbal::test::PrivateBus> bus;
    std::unique_ptr<nimbal::test::PostedNotifications> posted;
};

TEST_F(CloseNotificationWorkflowsTest, WithoutANotifierItSucceedsAtOnceAndPostsNothing) {
    const nimbal::test::TamisLog log;
    EXPECT_TRUE(utilCloseAllNotificationWorkflows());
    EXPECT_FALSE(posted->next(300ms).has_value());
    EXPECT_FALSE(log.hasUtilLines());
    EXPECT_LT(::semget(::ftok("/tmp", kNotifierLockId), 0, 0), 0)
        << "the probe's set went with the probe";
}

// Each call attaches a probe to the notifier lock and the last probe to
// detach removes the set; one that attached in that moment sits on a removed
// set, which must not read as a running notifier.
TEST_F(CloseNotificationWorkflowsTest, ConcurrentCallsWithoutANotifierNeverFail) {
    constexpr int kCalls = 3000;
    nimbal::util::test_seam::setNotifierWaits(0ms, 0ms);
    const auto caller = [] {
        return std::make_unique<nimbal::test::ForkedChild>([](nimbal::test::ForkedChild& self) {
            self.waitForParent();
            int failures = 0;
            for (int call = 0; call < kCalls && failures < 100; ++call) {
                failures += utilCloseAllNotificationWorkflows() ? 0 : 1;
            }
            return failures;
        });
    };
    auto first = caller();
    auto second = caller();
    first->tellChild();
    second->tellChild();
    EXPECT_EQ(first->finish(120), 0) << "failed calls in the first process";
    EXPECT_EQ(second->finish(120), 0) << "failed calls in the second process";
    EXPECT_FALSE(posted->next(300ms).has_value()) << "a termination was posted";
}

TEST_F(CloseNotificationWorkflowsTest, ANotifierThatQuitsOnTheNotificationIsNotKilled) {
    nimbal::util::test_seam::setNotifierWaits(20s, 2s);
    auto notifier = startNotifier(false);
    const nimbal::test::TamisLog log;
    const auto start = Clock::now();
    EXPECT_TRUE(utilCloseAllNotificationWorkflows());
    EXPECT_LT(Clock::now() - start, 10s) << "it waited on after the notifier quit";
    expectTerminationPosted();
    EXPECT_EQ(notifier->finish(), 0) << "the notifier was killed instead of quitting";
    EXPECT_FALSE(log.hasUtilLines());
}

TEST_F(CloseNotificationWorkflowsTest, AStubbornNotifierIsKilledAfterThePoliteWait) {
    nimbal::util::test_seam::setNotifierWaits(1s, 2s);
    auto notifier = startNotifier(true);
    ChildProgram bystander(nimbal::test::bystanderCopy(), "600");
    ASSERT_TRUE(bystander.running());
    const nimbal::test::TamisLog log;
    EXPECT_TRUE(utilCloseAllNotificationWorkflows());
    expectTerminationPosted();
    EXPECT_TRUE(notifier->printed("ignored")) << "the notifier never heard the notification";
    EXPECT_EQ(notifier->finish(), 128 + SIGKILL);
    EXPECT_EQ(bystander.finish(), 128 + SIGKILL)
        << "a process of the notifier's folder outlived the forced shutdown";
    EXPECT_TRUE(log.has("WARN", kCloseWarning));
    EXPECT_FALSE(log.has("WARN", kKillWarning));
}

TEST_F(CloseNotificationWorkflowsTest, ALockHeldByAnotherProgramIsReportedAndTheProgramSpared) {
    nimbal::util::test_seam::setNotifierWaits(1s, 1s);
    auto holder = startNotifier(true, false);
    const nimbal::test::TamisLog log;
    EXPECT_FALSE(utilCloseAllNotificationWorkflows());
    EXPECT_TRUE(holder->running()) << "a process that does not name the notifier was killed";
    EXPECT_TRUE(log.has("WARN", kCloseWarning));
    EXPECT_TRUE(log.has("WARN", kKillWarning));
}

// Another user's program may run from a folder that names the notifier (its
// owner renamed the folder, say): the forced shutdown leaves it alone.
TEST_F(CloseNotificationWorkflowsTest, AnotherUsersProcessNamedLikeTheNotifierIsSpared) {
    NIMBAL_REQUIRE_TEST_ACCOUNTS();
    nimbal::test::TestAccounts accounts;
    const std::string user = nimbal::test::TestAccounts::name("n");
    ASSERT_TRUE(accounts.addUser(user));
    nimbal::util::test_seam::setNotifierWaits(1s, 2s);
    auto notifier = startNotifier(true);
    ChildProgram othersProgram(nimbal::test::bystanderCopy(), "600",
                               nimbal::test::TestAccounts::userId(user));
    ASSERT_TRUE(othersProgram.running());
    EXPECT_TRUE(utilCloseAllNotificationWorkflows());
    EXPECT_EQ(notifier->finish(), 128 + SIGKILL);
    EXPECT_TRUE(othersProgram.running()) << "another user's process was killed";
}

// The library's own waits, through the tool, run from the notifier's folder:
// the caller's path names the notifier too, and the shutdown spares it.
TEST_F(CloseNotificationWorkflowsTest, RealWaits_AStubbornNotifierIsKilledAfterThirtySeconds) {
    auto notifier = startNotifier(true);
    const std::string& tool = nimbal::test::toolCopy();
    const nimbal::test::TamisLog log;
    const auto start = Clock::now();
    EXPECT_EQ(nimbal::test::runCommand({tool, "close-notifiers"}), 0)
        << "the shutdown failed or killed its own caller";
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 30s);
    EXPECT_LT(took, 33s) << "the kill should end the final wait at its first turn";
    EXPECT_EQ(notifier->finish(), 128 + SIGKILL);
    EXPECT_TRUE(log.has("WARN", kCloseWarning));
    EXPECT_FALSE(log.has("WARN", kKillWarning));
}

// Any user may write the notifier lock's public set. Free slots raised past
// the lock's count fail the set check, and a refused set reads as held: the
// shutdown takes no success from it, kills the notifier as a stubborn one and
// says that the lock stays held.
TEST_F(CloseNotificationWorkflowsTest, FreeSlotsRaisedPastTheCountAreNoSuccess) {
    NIMBAL_REQUIRE_TEST_ACCOUNTS();
    nimbal::test::TestAccounts accounts;
    const std::string user = nimbal::test::TestAccounts::name("s");
    ASSERT_TRUE(accounts.addUser(user));
    nimbal::util::test_seam::setNotifierWaits(1s, 1s);
    auto notifier = startNotifier(true);
    ASSERT_TRUE(nimbal::test::setValueAs(nimbal::test::TestAccounts::userId(user), "/tmp",
                                         kNotifierLockId, 0, 256));
    const nimbal::test::TamisLog log;
    EXPECT_FALSE(utilCloseAllNotificationWorkflows());
    expectTerminationPosted();
    EXPECT_EQ(notifier->finish(), 128 + SIGKILL);
    EXPECT_TRUE(log.has("WARN", kCloseWarning));
    EXPECT_TRUE(log.has("WARN", kKillWarning));
}

// A notifier that quits on the notification ends the call at the next turn of
// the wait, about half a second after the quit, and nothing is killed: only
// the lock tells, so a process of the notifier's bundle that holds no slot (a
// helper in Contents/MacOS) keeps neither wait going. The library's own
// waits, 30 and 2 seconds; the bound leaves room for a busy machine and still
// tells one turn from two.
TEST_F(CloseNotificationWorkflowsTest, AQuittingNotifierEndsTheCallThoughAHelperOfItsBundleRuns) {
    auto notifier = startNotifier(false);
    ChildProgram helper(nimbal::test::bystanderCopy(), "600");
    ASSERT_TRUE(helper.running());
    const nimbal::test::TamisLog log;
    const auto start = Clock::now();
    auto quit = start;
    std::thread watcher([&notifier, &quit, start] {
        while (notifier->running() && Clock::now() - start < 40s) {
            std::this_thread::sleep_for(1ms);
        }
        quit = Clock::now();
    });
    const bool closed = utilCloseAllNotificationWorkflows();
    const auto returned = Clock::now();
    watcher.join();
    EXPECT_TRUE(closed);
    const auto afterQuit = std::chrono::duration_cast<std::chrono::milliseconds>(returned - quit);
    EXPECT_LT(quit - start, 5s) << "the notifier did not quit on the notification";
    EXPECT_LE(afterQuit.count(), 800)
        << "the call went on " << afterQuit.count() << " ms after the notifier quit";
    expectTerminationPosted();
    EXPECT_EQ(notifier->finish(), 0) << "the notifier was killed instead of quitting";
    EXPECT_TRUE(helper.running()) << "the helper of the notifier's bundle was killed";
    EXPECT_FALSE(log.hasUtilLines());
}

// Another user's set on the notifier key tells nothing about notifiers: the
// shutdown neither writes into it nor reports success from it, and names it.
TEST_F(CloseNotificationWorkflowsTest, AnotherUsersSetOnTheNotifierKeyIsReported) {
    NIMBAL_REQUIRE_TEST_ACCOUNTS();
    nimbal::test::TestAccounts accounts;
    const std::string user = nimbal::test::TestAccounts::name("f");
    ASSERT_TRUE(accounts.addUser(user));
    ASSERT_TRUE(nimbal::test::makeSetAs(nimbal::test::TestAccounts::userId(user), "/tmp",
                                        kNotifierLockId, 2, 0644, 255));
    nimbal::util::test_seam::setNotifierWaits(0ms, 0ms);
    const nimbal::test::TamisLog log;
    EXPECT_FALSE(utilCloseAllNotificationWorkflows());
    char key[16];
    std::snprintf(key, sizeof key, "0x%08x",
                  static_cast<unsigned>(::ftok("/tmp", kNotifierLockId)));
    bool named = false;
    for (const std::string& line : log.newLines()) {
        named = named || (line.find("[ERROR]") != std::string::npos &&
                          line.find(" | Native-Utils | ") != std::string::npos &&
                          line.find(key) != std::string::npos);
    }
    EXPECT_TRUE(named) << "no error line names the key " << key;
    const int semId = ::semget(::ftok("/tmp", kNotifierLockId), 0, 0);
    EXPECT_EQ(::semctl(semId, 0, GETVAL), 255) << "the foreign set was written";
    EXPECT_EQ(::semctl(semId, 1, GETVAL), 0) << "the shutdown counted itself into it";
}

} // namespace
