/*
 * Exercises zuda::BinaryLock across objects, threads and forked processes, checking its return
 * values against the raw semaphore set behind it. Index 0 of the set counts attached users and
 * index 1 holds the token, 1 when free and 0 when taken. ForkedChild paces the other process: the
 * child reports once it has reached a state and stays there until told, so the parent reads values
 * that cannot change under it. A killed child cannot count itself out, which is why TearDown
 * removes the set.
 */
#include "forked_child.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/zuda_binary_lock.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

using nimbal::test::ForkedChild;
using nimbal::test::semaphoreSetExists;
using nimbal::test::semaphoreValueOf;

constexpr int kProjectId = 11;
constexpr int kUserCount = 0;
constexpr int kLockToken = 1;

// Each test keys its lock on a file of its own and removes whatever set a
// killed child may have left behind.
class BinaryLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyFile = nimbal::test::freshFolder("binary-lock") + "/Tamis.log";
        // The semaphore key comes from ftok, which needs an existing file; its content plays no
        // part.
        nimbal::test::writeFile(keyFile, "");
    }
    void TearDown() override { nimbal::test::removeSemaphoreSet(keyFile, kProjectId); }

    bool setExists() const { return semaphoreSetExists(keyFile.c_str(), kProjectId); }
    int value(int index) const { return semaphoreValueOf(keyFile.c_str(), kProjectId, index); }

    std::string keyFile;
};

// A child that attaches, takes the lock, reports, and gives it back only when
// the parent says so.
int holdLockUntilTold(ForkedChild& self, const std::string& keyFile) {
    zuda::BinaryLock lock;
    // Exit code 1 means the lock was never taken, 2 that giving it back failed.
    if (!lock.create(keyFile, kProjectId) || !lock.wait()) {
        return 1;
    }
    self.tellParent();
    self.waitForParent();
    const bool released = lock.release();
    // finalize stands first in the condition so that it runs even when the release failed.
    return lock.finalize() && released ? 0 : 2;
}

// The count goes -1 (detached), 1, still 1 after a repeated create, then 2 with the second object.
// After first detaches, second reads 1, and its own finalize takes the set away.
TEST_F(BinaryLockTest, UserCountFollowsCreateAndFinalizeAndTheLastRemovesTheSet) {
    zuda::BinaryLock first;
    zuda::BinaryLock second;
    EXPECT_EQ(first.getReferenceCount(), -1);
    ASSERT_TRUE(first.create(keyFile, kProjectId));
    EXPECT_EQ(first.getReferenceCount(), 1);
    EXPECT_EQ(value(kLockToken), 1) << "a new lock starts free";
    ASSERT_TRUE(first.create(keyFile, kProjectId));
    EXPECT_EQ(first.getReferenceCount(), 1) << "a second create on one object attaches once";
    ASSERT_TRUE(second.create(keyFile, kProjectId));
    EXPECT_EQ(first.getReferenceCount(), 2);

    EXPECT_TRUE(first.finalize());
    EXPECT_EQ(first.getReferenceCount(), -1);
    EXPECT_EQ(second.getReferenceCount(), 1);
    EXPECT_TRUE(setExists());
    EXPECT_TRUE(second.finalize());
    EXPECT_FALSE(setExists());
    EXPECT_TRUE(second.finalize()) << "finalize on a detached lock";
}

TEST_F(BinaryLockTest, CreateFailsWithoutAKeyFileAndTheLockThenRefusesEverything) {
    zuda::BinaryLock lock;
    EXPECT_FALSE(lock.create(keyFile + ".missing", kProjectId));
    EXPECT_EQ(lock.getReferenceCount(), -1);
    EXPECT_FALSE(lock.wait());
    EXPECT_FALSE(lock.signal());
}

TEST_F(BinaryLockTest, UserCountCountsObjectsOfOtherProcesses) {
    ForkedChild child([this](ForkedChild& self) {
        zuda::BinaryLock lock;
        if (!lock.create(keyFile, kProjectId)) {
            return 1;
        }
        self.tellParent();
        self.waitForParent();
        return lock.finalize() ? 0 : 2;
    });
    ASSERT_TRUE(child.waitForChild());
    zuda::BinaryLock lock;
    ASSERT_TRUE(lock.create(keyFile, kProjectId));
    EXPECT_EQ(lock.getReferenceCount(), 2);
    child.tellChild();
    // Reaping the child first makes sure its finalize is over before the count is read again.
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(lock.getReferenceCount(), 1);
    EXPECT_TRUE(lock.finalize());
    EXPECT_FALSE(setExists());
}

// signal() is the attempt that does not block: it takes a free token and returns false when there
// is none, where wait() would sleep.
TEST_F(BinaryLockTest, SignalFailsAtOnceWhileAnotherProcessHoldsTheLock) {
    zuda::BinaryLock lock;
    ASSERT_TRUE(lock.create(keyFile, kProjectId));
    ForkedChild holder([this](ForkedChild& self) { return holdLockUntilTold(self, keyFile); });
    ASSERT_TRUE(holder.waitForChild());
    EXPECT_FALSE(lock.signal());
    EXPECT_EQ(value(kLockToken), 0);
    holder.tellChild();
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_TRUE(lock.signal());
    EXPECT_TRUE(lock.release());
    EXPECT_TRUE(lock.finalize());
}

TEST_F(BinaryLockTest, WaitReturnsWhenTheHolderIsKilled) {
    zuda::BinaryLock lock;
    ASSERT_TRUE(lock.create(keyFile, kProjectId));
    ForkedChild holder([this](ForkedChild& self) { return holdLockUntilTold(self, keyFile); });
    ASSERT_TRUE(holder.waitForChild());

    std::atomic<bool> returned{false};
    // A plain bool is enough, since it is read only after join().
    bool taken = false;
    std::thread waiter([&] {
        taken = lock.wait();
        returned = true;
    });
    // Gives the waiter time to reach the blocking call; a wait() that returned early would have
    // set the flag by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned) << "wait must block while the holder lives";
    holder.killHard();
    waiter.join();
    EXPECT_TRUE(taken);
    // SIGKILL is 9, so finish() reports 137.
    EXPECT_EQ(holder.finish(), 128 + SIGKILL);
    // The waiter thread took the lock and this thread gives it back: holding belongs to the lock
    // object, not to a thread.
    EXPECT_TRUE(lock.release());
    // The killed holder's attachment carries no undo and stays counted.
    EXPECT_EQ(lock.getReferenceCount(), 2);
}

TEST_F(BinaryLockTest, ProcessesRacingToCreateOneKeyShareOneSet) {
    // Each round two processes create the lock at the same moment and try
    // to take it at once; a set made twice, or made free again by a second
    // initialisation, would let both in.
    constexpr int kRounds = 200;
    // Distinct from 1, which a racer returns when create fails.
    constexpr int kTook = 10;
    constexpr int kRefused = 11;
    for (int round = 0; round < kRounds; ++round) {
        // Each round must start without a set, or the racers would merely attach instead of
        // competing to create it.
        ASSERT_FALSE(setExists()) << "round " << round;
        const auto racer = [this](ForkedChild& self) {
            // Both racers are forked and parked here first, so their creates start as close
            // together as possible.
            self.waitForParent();
            zuda::BinaryLock lock;
            if (!lock.create(keyFile, kProjectId)) {
                return 1;
            }
            const bool took = lock.signal();
            // Reported after the attempt and before any release. The loser has thus already been
            // refused, and cannot take the token the winner frees later.
            self.tellParent();
            self.waitForParent();
            if (took) {
                lock.release();
            }
            lock.finalize();
            return took ? kTook : kRefused;
        };
        ForkedChild a(racer);
        ForkedChild b(racer);
        a.tellChild();
        b.tellChild();
        ASSERT_TRUE(a.waitForChild()) << "round " << round;
        ASSERT_TRUE(b.waitForChild()) << "round " << round;
        EXPECT_EQ(value(kUserCount), 2) << "round " << round;
        // One token, taken once. Had it been set up twice, both racers would have taken one and
        // both would exit with kTook.
        EXPECT_EQ(value(kLockToken), 0) << "round " << round;
        a.tellChild();
        b.tellChild();
        const int first = a.finish();
        const int second = b.finish();
        EXPECT_TRUE((first == kTook && second == kRefused) ||
                    (first == kRefused && second == kTook))
            << "round " << round << ": " << first << ", " << second;
        // The EXPECTs do not end the test, so this stops the remaining rounds from repeating the
        // same failure.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_FALSE(setExists());
}

TEST_F(BinaryLockTest, OperationsOnASetRemovedUnderneathAttachAgain) {
    // The last user of another process may remove the set while we are
    // attached; the next operation must not fail for good.
    zuda::BinaryLock lock;
    ASSERT_TRUE(lock.create(keyFile, kProjectId));
    nimbal::test::removeSemaphoreSet(keyFile, kProjectId);
    EXPECT_TRUE(lock.wait());
    // The set is a new one, made by wait() itself, and its token is taken.
    EXPECT_EQ(value(kLockToken), 0);
    EXPECT_TRUE(lock.release());
    nimbal::test::removeSemaphoreSet(keyFile, kProjectId);
    EXPECT_TRUE(lock.signal());
    EXPECT_TRUE(lock.release());
    // Each new set starts its own count, so the object stands in the latest one exactly once.
    EXPECT_EQ(lock.getReferenceCount(), 1);
    EXPECT_TRUE(lock.finalize());
    EXPECT_FALSE(setExists());
}

} // namespace
