/*
 * Exercises the deployment lock on real semaphore sets keyed on /tmp, between objects of one
 * process and between processes. The tests read the semaphore's value and its last operator
 * directly, so they also see what a call did to the set and not just what it returned. Forked
 * children act as holders where a separate process matters, and they keep in step with the parent
 * through paired tell and wait calls. A ScopedTmpLockIds at the top of each test names the ids it
 * uses.
 */
#include "../locks/forked_child.h"
#include "lock_processes.h"

#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using nimbal::test::ForkedChild;
using nimbal::test::lastOperatorOf;
using nimbal::test::ScopedTmpLockIds;
using nimbal::test::semaphoreSetExists;
using nimbal::test::semaphoreValueOf;
using nimbal::test::ToolLockHolder;
using namespace std::chrono_literals;

// Ids of these tests; each test has its own, since the tests run at once.
constexpr int kExclusionId = 0x3a1;
// No test may acquire this id, because its test checks that no set exists for it at the end.
constexpr int kNoSetId = 0x3a2;
constexpr int kProbeId = 0x3a3;
// One per way of letting go: the two cases run at once.
constexpr int waitIds[] = {0x3a4, 0x3a5};
// ftok uses only the low eight bits of the id: 0x1a6 and 0x7a6 both give 0xa6, while 0x1a7 gives
// 0xa7. A new id in this list must therefore differ from the others in its low byte, or two tests
// would share a set.
constexpr int kLowByteId = 0x1a6;
constexpr int kSameLowByteId = 0x7a6;
constexpr int kNextLowByteId = 0x1a7;

// Reads 1 while the lock is free and 0 while it is held.
int valueOf(int lockId) {
    return semaphoreValueOf("/tmp", lockId, 0);
}

TEST(DeploymentLockTest, TwoObjectsOfOneIdExcludeEachOther) {
    const ScopedTmpLockIds ids({kExclusionId});
    ORVSystemLevelDeploymentLock first(kExclusionId);
    {
        ORVSystemLevelDeploymentLock second(kExclusionId);
        EXPECT_TRUE(second.releaseLock()) << "an object that holds nothing releases at once";
        ASSERT_TRUE(first.AcquireLock());
        EXPECT_EQ(valueOf(kExclusionId), 0);
        EXPECT_TRUE(first.AcquireLock()) << "the holder asks again";
        EXPECT_FALSE(second.AcquireLock());

        EXPECT_TRUE(first.releaseLock());
        EXPECT_EQ(valueOf(kExclusionId), 1) << "the second acquire of the holder took nothing";
        EXPECT_TRUE(second.AcquireLock());
        EXPECT_FALSE(first.AcquireLock());
    }
    EXPECT_EQ(valueOf(kExclusionId), 1) << "destroying the holder releases the lock";
    EXPECT_TRUE(first.AcquireLock());
    EXPECT_TRUE(first.releaseLock());
    EXPECT_TRUE(semaphoreSetExists("/tmp", kExclusionId)) << "the set outlives its users";
}

TEST(DeploymentLockTest, BeforeAnySetExistsTheLockIsFreeAndNothingIsCreated) {
    const ScopedTmpLockIds ids({kNoSetId});
    ORVSystemLevelDeploymentLock lock(kNoSetId);
    EXPECT_FALSE(lock.isLocked2());
    EXPECT_TRUE(lock.waitUntilReleased());
    EXPECT_TRUE(lock.releaseLock());
    EXPECT_FALSE(semaphoreSetExists("/tmp", kNoSetId));
}

TEST(DeploymentLockTest, IsLockedTakesTheLockForAMomentAndIsLocked2TakesNothing) {
    const ScopedTmpLockIds ids({kProbeId});
    // The set is made and last used by another process, so that the last operator's pid tells
    // whether a later probe from this process touched the semaphore.
    ForkedChild creator([](ForkedChild&) {
        ORVSystemLevelDeploymentLock lock(kProbeId);
        return lock.AcquireLock() && lock.releaseLock() ? 0 : 1;
    });
    ASSERT_EQ(creator.finish(), 0);
    const int self = static_cast<int>(::getpid());

    ORVSystemLevelDeploymentLock probe(kProbeId);
    EXPECT_FALSE(probe.isLocked2());
    EXPECT_EQ(lastOperatorOf("/tmp", kProbeId, 0), creator.pid()) << "isLocked2 took nothing";
    EXPECT_FALSE(probe.isLocked());
    EXPECT_EQ(lastOperatorOf("/tmp", kProbeId, 0), self) << "isLocked took the lock";
    EXPECT_EQ(valueOf(kProbeId), 1) << "and gave it back";

    {
        ToolLockHolder holder(kProbeId);
        ASSERT_TRUE(holder.holds());
        EXPECT_TRUE(probe.isLocked());
        EXPECT_TRUE(probe.isLocked2());
        EXPECT_EQ(valueOf(kProbeId), 0) << "the probes left the holder its lock";
    }

    ASSERT_TRUE(probe.AcquireLock());
    EXPECT_TRUE(probe.isLocked2());
    // AcquireLock succeeds again for an object that already holds the lock, so the probe sees it
    // as free and its give-back then releases the real hold: the value goes from 0 to 1.
    EXPECT_FALSE(probe.isLocked()) << "the holder's own test gives the lock up";
    EXPECT_EQ(valueOf(kProbeId), 1);
    ORVSystemLevelDeploymentLock other(kProbeId);
    EXPECT_TRUE(other.AcquireLock());
}

// How the holder lets go while somebody waits for the lock.
enum class LettingGo { Release, KilledWithSigkill };

class WaitUntilReleasedTest : public ::testing::TestWithParam<LettingGo> {};

TEST_P(WaitUntilReleasedTest, ReturnsOnceTheHolderLetsGo) {
    // The enum value is the index: Release uses 0x3a4 and KilledWithSigkill 0x3a5.
    const int waitId = waitIds[static_cast<int>(GetParam())];
    const ScopedTmpLockIds ids({waitId});
    ForkedChild holder([waitId](ForkedChild& self) {
        ORVSystemLevelDeploymentLock lock(waitId);
        if (!lock.AcquireLock()) {
            return 1;
        }
        // The first tell says the lock is held, the second that it was released. In the SIGKILL
        // case the child dies in the wait between them, so neither releaseLock nor the destructor
        // runs.
        self.tellParent();
        self.waitForParent();
        const bool released = lock.releaseLock();
        self.tellParent();
        self.waitForParent(); // alive still: the release, not the exit, freed it
        return released ? 0 : 2;
    });
    ASSERT_TRUE(holder.waitForChild());

    // The wait blocks, so it runs on its own thread with its own lock object while this thread
    // makes the holder let go.
    auto waited = std::async(std::launch::async, [waitId] {
        ORVSystemLevelDeploymentLock waiter(waitId);
        return waiter.waitUntilReleased();
    });
    EXPECT_EQ(waited.wait_for(300ms), std::future_status::timeout) << "it waits while held";
    if (GetParam() == LettingGo::Release) {
        holder.tellChild();
        ASSERT_TRUE(holder.waitForChild());
    } else {
        holder.killHard();
    }
    // The limit only bounds a hang; a working wait ends soon after the holder lets go.
    ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waited.get());
    EXPECT_EQ(valueOf(waitId), 1) << "the wait gives the lock back";

    ORVSystemLevelDeploymentLock next(waitId);
    EXPECT_TRUE(next.AcquireLock());
    if (GetParam() == LettingGo::Release) {
        // Answers the child's second wait, which kept it alive while the lock was taken above.
        holder.tellChild();
        EXPECT_EQ(holder.finish(), 0);
    } else {
        // A death by signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
        EXPECT_EQ(holder.finish(), 128 + SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, WaitUntilReleasedTest,
                         ::testing::Values(LettingGo::Release, LettingGo::KilledWithSigkill),
                         [](const auto& param) {
                             return param.param == LettingGo::Release ? "Release"
                                                                      : "KilledWithSigkill";
                         });

TEST(DeploymentLockTest, IdsThatAgreeInTheLowByteAreOneLock) {
    // Two ids cover the three locks, since the third shares its set with the first.
    const ScopedTmpLockIds ids({kLowByteId, kNextLowByteId});
    ORVSystemLevelDeploymentLock first(kLowByteId);
    ORVSystemLevelDeploymentLock sameLowByte(kSameLowByteId);
    ORVSystemLevelDeploymentLock nextLowByte(kNextLowByteId);
    ASSERT_TRUE(first.AcquireLock());
    EXPECT_FALSE(sameLowByte.AcquireLock());
    EXPECT_TRUE(sameLowByte.isLocked2());
    EXPECT_TRUE(nextLowByte.AcquireLock());
}

} // namespace
