#include "../locks/foreign_sets.h"
#include "../locks/forked_child.h"
#include "lock_processes.h"
#include "support/processes.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"
#include "util_files/tamis_log.h"

#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/ipc.h>
#include <vector>

namespace {

using nimbal::test::ForkedChild;
using nimbal::test::makeSetAs;
using nimbal::test::runCommand;
using nimbal::test::ScopedTmpLockIds;
using nimbal::test::semaphoreValueOf;
using nimbal::test::setValueAs;
using nimbal::test::TestAccounts;

constexpr int kTooManyTokensIds[] = {0x3e1, 0x3e2};
constexpr int kForeignIds[] = {0x3e3, 0x3e4, 0x3e5, 0x3e6};
constexpr int kNoHolderId = 0x3e7;
constexpr int kForeignSlotsIds[] = {0x3e8, 0x3e9};
constexpr int kTooManySlotsId = 0x3ea;

// The key as the error line names it.
std::string keyText(int lockId) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(::ftok("/tmp", lockId)));
    return text;
}

// Whether the process log gained an error line that names the lock's key.
bool reportsKey(const nimbal::test::TamisLog& log, int lockId) {
    for (const std::string& line : log.newLines()) {
        if (line.find("[ERROR]") != std::string::npos &&
            line.find(" | Native-Utils | ") != std::string::npos &&
            line.find(keyText(lockId)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The exit status of `nimbal lock <action> <lockId>`, killed and -1 when it
// did not end within a few seconds (an acquire that got the lock holds it).
int lockCommand(const std::string& action, int lockId) {
    const pid_t tool =
        nimbal::test::spawnChild(nimbal::test::lockTool({action, std::to_string(lockId & 0xff)}));
    const int status = nimbal::test::waitForChild(tool, 5);
    if (status == -1) {
        ::kill(tool, SIGKILL);
        nimbal::test::waitForChild(tool, 10);
    }
    return status;
}

// Another user on the machine, made for the test and removed after it.
class HostileSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        const std::string name = TestAccounts::name("h");
        ASSERT_TRUE(accounts.addUser(name));
        other = TestAccounts::userId(name);
    }

    TestAccounts accounts;
    int other = -1;
};

// A child that takes the deployment lock, says whether it got it and keeps it
// until told.
std::unique_ptr<ForkedChild> deploymentTaker(int lockId) {
    return std::make_unique<ForkedChild>([lockId](ForkedChild& self) {
        ORVSystemLevelDeploymentLock lock(lockId);
        const bool held = lock.AcquireLock();
        self.tellParent();
        self.waitForParent();
        return held ? 1 : 0;
    });
}

// How many of three processes that try at once hold the lock.
int holdersOutOfThree(int lockId) {
    std::vector<std::unique_ptr<ForkedChild>> takers;
    for (int taker = 0; taker < 3; ++taker) {
        takers.push_back(deploymentTaker(lockId));
        EXPECT_TRUE(takers.back()->waitForChild());
    }
    int holders = 0;
    for (auto& taker : takers) {
        taker->tellChild();
        holders += taker->finish();
    }
    return holders;
}

// The token raised to 3 by another user, before anybody holds the lock and
// while one holder does: the lock never has two holders.
TEST_F(HostileSetTest, ATokenRaisedAboveOneNeverAdmitsTwoHolders) {
    const ScopedTmpLockIds ids({kTooManyTokensIds[0], kTooManyTokensIds[1]});
    {
        const int id = kTooManyTokensIds[0];
        ORVSystemLevelDeploymentLock maker(id);
        ASSERT_TRUE(maker.AcquireLock() && maker.releaseLock());
        ASSERT_TRUE(setValueAs(other, "/tmp", id, 0, 3));
        EXPECT_LE(holdersOutOfThree(id), 1);
        EXPECT_TRUE(maker.isLocked()) << "a token of 3 reads as free";
    }
    {
        const int id = kTooManyTokensIds[1];
        ORVSystemLevelDeploymentLock holder(id);
        ASSERT_TRUE(holder.AcquireLock());
        ASSERT_TRUE(setValueAs(other, "/tmp", id, 0, 3));
        EXPECT_EQ(holdersOutOfThree(id), 0) << "somebody joined the holder";
        EXPECT_EQ(lockCommand("acquire", id), 1) << "the tool took the lock too";
        const nimbal::test::TamisLog log;
        ORVSystemLevelDeploymentLock second(id);
        EXPECT_FALSE(second.AcquireLock());
        EXPECT_TRUE(reportsKey(log, id));
    }
}

struct ForeignSet {
    const char* name;
    int semaphores;
    int mode;
    bool byOtherUser;
};

// Sets that other programs or users made first on the deployment lock's key.
const ForeignSet kForeignSets[] = {
    {"AnotherUsersSetOfOurShape", 1, 0666, true},
    {"AnotherUsersSetOnlyTheyMayWrite", 1, 0644, true},
    {"AnotherUsersSetOfTwoSemaphores", 2, 0666, true},
    {"OurOwnUsersSetOfAnotherMode", 1, 0600, false},
};

// Every test of the lock reads it as taken, nothing waits on it, nothing is
// written into it, and an error line names the key.
TEST_F(HostileSetTest, AForeignSetOnTheDeploymentKeyIsRefused) {
    const ScopedTmpLockIds ids({std::begin(kForeignIds), std::end(kForeignIds)});
    for (std::size_t which = 0; which < std::size(kForeignSets); ++which) {
        const ForeignSet& set = kForeignSets[which];
        const int id = kForeignIds[which];
        SCOPED_TRACE(set.name);
        ASSERT_TRUE(
            makeSetAs(set.byOtherUser ? other : 0, "/tmp", id, set.semaphores, set.mode, 1));
        const nimbal::test::TamisLog log;
        ORVSystemLevelDeploymentLock lock(id);
        EXPECT_FALSE(lock.AcquireLock());
        EXPECT_TRUE(reportsKey(log, id));
        EXPECT_TRUE(lock.isLocked());
        EXPECT_TRUE(lock.isLocked2());
        ForkedChild waiter([id](ForkedChild&) {
            ORVSystemLevelDeploymentLock waiting(id);
            return waiting.waitUntilReleased() ? 1 : 0;
        });
        EXPECT_EQ(waiter.finish(10), 0) << "the wait took the foreign set for a free lock";
        EXPECT_EQ(semaphoreValueOf("/tmp", id, 0), 1) << "the foreign set was written";

        const nimbal::test::TamisLog toolLog;
        std::string output;
        EXPECT_EQ(runCommand(nimbal::test::lockTool({"test", std::to_string(id & 0xff)}), &output),
                  0);
        EXPECT_EQ(output, "locked\n");
        EXPECT_TRUE(reportsKey(toolLog, id)) << "the tool did not log the refusal";
    }
}

// The token set to 0 by a process that then went: no holder runs, so the
// lock reads as taken, but a wait for it ends (reporting the set) instead of
// waiting for good.
TEST_F(HostileSetTest, ATokenTakenByNobodyReadsAsLockedAndTheWaitEnds) {
    const ScopedTmpLockIds ids({kNoHolderId});
    ORVSystemLevelDeploymentLock lock(kNoHolderId);
    ASSERT_TRUE(lock.AcquireLock() && lock.releaseLock());
    ASSERT_TRUE(setValueAs(other, "/tmp", kNoHolderId, 0, 0));
    const nimbal::test::TamisLog log;
    EXPECT_TRUE(lock.isLocked());
    EXPECT_TRUE(reportsKey(log, kNoHolderId));
    EXPECT_TRUE(lock.isLocked2());
    ForkedChild waiter([](ForkedChild&) {
        ORVSystemLevelDeploymentLock waiting(kNoHolderId);
        return waiting.waitUntilReleased() ? 1 : 0;
    });
    EXPECT_EQ(waiter.finish(10), 0) << "the wait hung, or took the lock for free";
    EXPECT_EQ(lockCommand("wait", kNoHolderId), 1) << "lock wait hung or succeeded";
}

// The counting lock: another user's sets on its key, and free slots raised
// above the count, are refused too.
TEST_F(HostileSetTest, ASemaphoreLockRefusesForeignSetsAndTooManyFreeSlots) {
    const ScopedTmpLockIds ids({kForeignSlotsIds[0], kForeignSlotsIds[1], kTooManySlotsId});
    ASSERT_TRUE(makeSetAs(other, "/tmp", kForeignSlotsIds[0], 2, 0666, 2));
    ASSERT_TRUE(makeSetAs(other, "/tmp", kForeignSlotsIds[1], 2, 0644, 2));
    for (const int id : kForeignSlotsIds) {
        ORVSemaphoreLock lock(id, 2, LockTypeTemporaryFolder);
        EXPECT_FALSE(lock.AcquireLock()) << id;
        EXPECT_TRUE(lock.isLocked()) << id;
        EXPECT_EQ(semaphoreValueOf("/tmp", id, 0), 2) << "the foreign set was written";
        EXPECT_EQ(semaphoreValueOf("/tmp", id, 1), 0) << "we counted ourselves into it";
    }
    ORVSemaphoreLock holder(kTooManySlotsId, 2, LockTypeTemporaryFolder);
    ASSERT_TRUE(holder.AcquireLock());
    ASSERT_TRUE(setValueAs(other, "/tmp", kTooManySlotsId, 0, 5));
    ORVSemaphoreLock second(kTooManySlotsId, 2, LockTypeTemporaryFolder);
    EXPECT_TRUE(second.isLocked());
    EXPECT_FALSE(second.AcquireLock()) << "a slot of five free out of two was taken";
}

} // namespace
