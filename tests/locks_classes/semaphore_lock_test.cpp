/*
 * Pins down a counting lock that lives in a System V semaphore set, where semaphore 0 counts the
 * free slots and semaphore 1 the attached objects. The tests drive lock objects in this process
 * and in forked children, and read the raw semaphore values beside the lock's own answers. Slots
 * stay with the process that took them, while attachments follow the objects, and the set goes
 * with the last one. The later tests remove the set under a live object and check that it joins
 * the key's new set.
 */
#include "../locks/forked_child.h"
#include "lock_processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/orv_semaphore_lock.h>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using nimbal::test::ForkedChild;
using nimbal::test::sandbox;
using nimbal::test::ScopedTmpLockIds;
using nimbal::test::semaphoreSetExists;
using nimbal::test::semaphoreValueOf;

constexpr int kSlotsId = 0x3b1;
constexpr int kTwiceId = 0x3b2;
constexpr int kRemovalId = 0x3b3;
constexpr int kTypeId = 0x3b4;
constexpr int kFailedId = 0x3b5;
constexpr int kVanishedId = 0x3b7;
constexpr int kVanishedSlots = 2;
// ftok uses only the low byte of the id: 0x1b6 and 0x2b6 both give 0xb6, while the other ids here
// differ in theirs and so do not share a set.
constexpr int kHomeLowByteId = 0x1b6;
constexpr int kHomeSameLowByteId = 0x2b6;

constexpr int kFreeSlots = 0;
constexpr int kAttachments = 1;
constexpr LockType kTmp = LockTypeTemporaryFolder;

int valueOf(int lockId, int index) {
    return semaphoreValueOf("/tmp", lockId, index);
}

// A child process that takes `slots` slots of the lock, tells the parent and
// holds them until told or killed.
std::unique_ptr<ForkedChild> slotHolder(int lockId, int slotCount, int slots) {
    return std::make_unique<ForkedChild>([=](ForkedChild& self) {
        // The lock is made inside the child, so the child is the process that attaches and takes
        // the slots, and its end is what gives them back.
        ORVSemaphoreLock lock(lockId, slotCount, kTmp);
        for (int taken = 0; taken < slots; ++taken) {
            if (!lock.AcquireLock()) {
                // Leaving before tellParent means that a parent which has been told can count on
                // all the slots being held.
                return 1;
            }
        }
        self.tellParent();
        self.waitForParent();
        return 0;
    });
}

TEST(SemaphoreLockTest, TwoSlotsAdmitTwoHoldersAndRefuseTheThird) {
    const ScopedTmpLockIds ids({kSlotsId});
    ORVSemaphoreLock mine(kSlotsId, 2, kTmp);
    EXPECT_FALSE(mine.isLocked());
    EXPECT_EQ(mine.getCurrentLockCount(), 2);
    EXPECT_TRUE(mine.releaseLock()) << "an object that holds nothing releases at once";
    EXPECT_EQ(mine.getCurrentLockCount(), 2);

    ASSERT_TRUE(mine.AcquireLock());
    EXPECT_TRUE(mine.isLocked());
    auto other = slotHolder(kSlotsId, 2, 1);
    ASSERT_TRUE(other->waitForChild());

    ORVSemaphoreLock third(kSlotsId, 2, kTmp);
    EXPECT_FALSE(third.AcquireLock());
    EXPECT_EQ(third.getCurrentLockCount(), 0);
    // isLocked asks whether any slot is taken, not whether none is left: it is also true below,
    // with one of the two slots free.
    EXPECT_TRUE(third.isLocked());

    // The free slots go from 0 to 1 here, back to 0 when third acquires, to 1 when the other
    // process dies and to 2 with third's release.
    EXPECT_TRUE(mine.releaseLock());
    EXPECT_EQ(third.getCurrentLockCount(), 1);
    EXPECT_TRUE(third.isLocked()) << "the other process still holds its slot";
    EXPECT_TRUE(third.AcquireLock());
    other->killHard();
    other->finish();
    EXPECT_EQ(third.getCurrentLockCount(), 1) << "the killed holder's slot came back";
    EXPECT_TRUE(third.releaseLock());
    EXPECT_FALSE(third.isLocked());
}

TEST(SemaphoreLockTest, EachAcquireTakesASlotAndOnlyTheExitGivesBackTheUnreleasedOnes) {
    const ScopedTmpLockIds ids({kTwiceId});
    // The watcher stays attached throughout, so the set outlives the inner object and its count
    // can still be read.
    ORVSemaphoreLock watcher(kTwiceId, 3, kTmp);
    {
        ORVSemaphoreLock lock(kTwiceId, 3, kTmp);
        ASSERT_TRUE(lock.AcquireLock());
        ASSERT_TRUE(lock.AcquireLock());
        EXPECT_EQ(watcher.getCurrentLockCount(), 1);
        EXPECT_TRUE(lock.releaseLock());
        EXPECT_EQ(watcher.getCurrentLockCount(), 2);
        // The object knows of one hold, not of two: the first release took the count from 1 to 2,
        // and this one changes nothing although the process still has a slot.
        EXPECT_TRUE(lock.releaseLock()) << "it holds nothing it knows of";
        EXPECT_EQ(watcher.getCurrentLockCount(), 2);
    }
    EXPECT_EQ(watcher.getCurrentLockCount(), 2) << "destroying the object gives nothing back";

    // The child takes both of the 2 slots left. Its exit returns them but not the one this process
    // still has, hence 2 at the end and not 3.
    auto child = slotHolder(kTwiceId, 3, 2);
    ASSERT_TRUE(child->waitForChild());
    EXPECT_EQ(watcher.getCurrentLockCount(), 0);
    child->tellChild();
    EXPECT_EQ(child->finish(), 0);
    EXPECT_EQ(watcher.getCurrentLockCount(), 2) << "the child's exit gave back both its slots";
}

TEST(SemaphoreLockTest, TheLastObjectToDetachRemovesTheSet) {
    const ScopedTmpLockIds ids({kRemovalId});
    {
        ORVSemaphoreLock first(kRemovalId, 2, kTmp);
        {
            ORVSemaphoreLock second(kRemovalId, 2, kTmp);
            EXPECT_EQ(valueOf(kRemovalId, kAttachments), 2);
            // This slot is not given back when second is destroyed, so the child below takes the
            // last of the two.
            ASSERT_TRUE(second.AcquireLock());
        }
        EXPECT_EQ(valueOf(kRemovalId, kAttachments), 1);
        auto child = slotHolder(kRemovalId, 2, 1);
        ASSERT_TRUE(child->waitForChild());
        EXPECT_EQ(valueOf(kRemovalId, kAttachments), 2);
        child->killHard();
        child->finish();
        EXPECT_EQ(valueOf(kRemovalId, kAttachments), 1) << "a dead process is counted out";
        EXPECT_TRUE(semaphoreSetExists("/tmp", kRemovalId));
    }
    EXPECT_FALSE(semaphoreSetExists("/tmp", kRemovalId));
    ORVSemaphoreLock fresh(kRemovalId, 2, kTmp);
    EXPECT_EQ(fresh.getCurrentLockCount(), 2) << "a new set starts with every slot free";
    EXPECT_FALSE(fresh.isLocked());
}

TEST(SemaphoreLockTest, LockTypeOneKeysOnTheConsoleUsersHomeAndAnyOtherValueOnTmp) {
    const ScopedTmpLockIds ids({kTypeId});
    const std::string& home = sandbox().home;
    // The guard above cleans only /tmp, so a set left under the home folder has to be removed by
    // hand.
    nimbal::test::removeSemaphoreSet(home, kTypeId);

    ORVSemaphoreLock onTmp(kTypeId, 1, kTmp);
    ASSERT_TRUE(onTmp.AcquireLock());
    ORVSemaphoreLock onHome(kTypeId, 1, LockTypeUserHome);
    EXPECT_FALSE(onHome.isLocked()) << "the home folder's lock is another lock";
    EXPECT_TRUE(onHome.AcquireLock());
    EXPECT_EQ(semaphoreValueOf(home.c_str(), kTypeId, kFreeSlots), 0);
    ORVSemaphoreLock otherValue(kTypeId, 1, static_cast<LockType>(7));
    EXPECT_TRUE(otherValue.isLocked());
    EXPECT_FALSE(otherValue.AcquireLock()) << "LockType 7 keys on /tmp, like 0";
}

TEST(SemaphoreLockTest, IdsThatAgreeInTheLowByteShareOneLock) {
    const std::string& home = sandbox().home;
    ORVSemaphoreLock first(kHomeLowByteId, 1, LockTypeUserHome);
    ORVSemaphoreLock sameLowByte(kHomeSameLowByteId, 1, LockTypeUserHome);
    ASSERT_TRUE(first.AcquireLock());
    EXPECT_FALSE(sameLowByte.AcquireLock());
    EXPECT_EQ(semaphoreValueOf(home.c_str(), kHomeLowByteId, kAttachments), 2);
}

TEST(SemaphoreLockTest, ALockWhoseSetCannotBeMadeRefusesEverything) {
    const ScopedTmpLockIds ids({kFailedId});
    // A semaphore holds 0 to 32767; a lock without slots is valid, if useless.
    const struct {
        int slotCount;
        bool made;
    } cases[] = {{-1, false}, {40000, false}, {0, true}};
    // Acquiring fails in all three cases, for want of a set or of a slot. Only the count 0 makes a
    // set, which goes when the object detaches at the end of the inner scope.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slotCount);
        {
            ORVSemaphoreLock lock(kFailedId, c.slotCount, kTmp);
            EXPECT_FALSE(lock.AcquireLock());
            EXPECT_FALSE(lock.isLocked());
            EXPECT_EQ(lock.getCurrentLockCount(), 0);
            EXPECT_TRUE(lock.releaseLock());
            EXPECT_EQ(semaphoreSetExists("/tmp", kFailedId), c.made);
        }
        EXPECT_FALSE(semaphoreSetExists("/tmp", kFailedId)) << "nothing is left behind";
    }
}

// The last other user of a set may remove it in the moment an object
// attaches. Whatever the object does first afterwards finds the key's set
// again, made anew with every slot free and the object counted in.
TEST(SemaphoreLockTest, AnObjectWhoseSetVanishedAttachesToTheKeysSetAgain) {
    const ScopedTmpLockIds ids({kVanishedId});
    const struct {
        const char* operation;
        std::function<void(ORVSemaphoreLock&)> firstUse;
        int freeAfter;
    } cases[] = {
        {"isLocked", [](ORVSemaphoreLock& l) { EXPECT_FALSE(l.isLocked()); }, kVanishedSlots},
        {"getCurrentLockCount",
         [](ORVSemaphoreLock& l) { EXPECT_EQ(l.getCurrentLockCount(), kVanishedSlots); },
         kVanishedSlots},
        {"AcquireLock", [](ORVSemaphoreLock& l) { EXPECT_TRUE(l.AcquireLock()); },
         kVanishedSlots - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        {
            ORVSemaphoreLock lock(kVanishedId, kVanishedSlots, kTmp);
            ASSERT_TRUE(semaphoreSetExists("/tmp", kVanishedId));
            // Plays the other user's removal, after the attaching and before the first use.
            nimbal::test::removeSemaphoreSet("/tmp", kVanishedId);
            c.firstUse(lock);
            EXPECT_EQ(valueOf(kVanishedId, kFreeSlots), c.freeAfter);
            EXPECT_EQ(valueOf(kVanishedId, kAttachments), 1);
            EXPECT_TRUE(lock.AcquireLock()) << "the new set serves the object";
            // After isLocked or getCurrentLockCount the second acquire takes the count from 2 to
            // 1; after a first AcquireLock it goes from 1 to 0.
            EXPECT_EQ(lock.getCurrentLockCount(), c.freeAfter - 1);
            EXPECT_TRUE(lock.isLocked());
        }
        EXPECT_FALSE(semaphoreSetExists("/tmp", kVanishedId)) << "the object detached";
    }
}

TEST(SemaphoreLockTest, ASlotOfAVanishedSetIsGoneWithItAndItsReleaseSucceeds) {
    const ScopedTmpLockIds ids({kVanishedId});
    ORVSemaphoreLock lock(kVanishedId, 1, kTmp);
    ASSERT_TRUE(lock.AcquireLock());
    nimbal::test::removeSemaphoreSet("/tmp", kVanishedId);
    // The new set never had this slot taken, so the release must not add one to it: the count at
    // the end would then be 2 for a lock of one slot.
    EXPECT_TRUE(lock.releaseLock());
    EXPECT_FALSE(lock.isLocked());
    EXPECT_TRUE(lock.AcquireLock());
    EXPECT_TRUE(lock.releaseLock());
    EXPECT_EQ(valueOf(kVanishedId, kFreeSlots), 1) << "the slot went back to the new set";
}

// A holder that finds its set gone takes a slot of the key's new set again,
// so that a lock of one slot never has two holders.
TEST(SemaphoreLockTest, AHolderWhoseSetVanishedHoldsASlotOfTheNewSet) {
    const ScopedTmpLockIds ids({kVanishedId});
    ORVSemaphoreLock holder(kVanishedId, 1, kTmp);
    ASSERT_TRUE(holder.AcquireLock());
    nimbal::test::removeSemaphoreSet("/tmp", kVanishedId);
    // This call has to come before other exists: it is the holder's first use after the removal
    // and takes the new set's only slot, which other could otherwise find free.
    EXPECT_TRUE(holder.isLocked()) << "the holder's own test lost its slot";
    ORVSemaphoreLock other(kVanishedId, 1, kTmp);
    EXPECT_FALSE(other.AcquireLock()) << "a second holder got in";
    EXPECT_TRUE(holder.releaseLock());
    EXPECT_TRUE(other.AcquireLock());
}

} // namespace
