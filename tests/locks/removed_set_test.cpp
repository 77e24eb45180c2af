#include "foreign_sets.h"
#include "forked_child.h"
#include "support/test_environment.h"

#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include "locks/refused_set_report.h"
#include "platform/users/user_ids.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using nimbal::test::ForkedChild;
using nimbal::test::makeSetAs;
using nimbal::test::removeSemaphoreSet;
using nimbal::test::removeSetAs;
using nimbal::test::semaphoreValueOf;

constexpr int kNobody = 65534;
constexpr int kDeploymentId = 0x3f5;
constexpr int kSemaphoreId = 0x3f6;
constexpr int kForkedId = 0x3f7;
constexpr int kRenewedId = 0x3f8;
constexpr int kRounds = 5;

// What the lock classes said in this process.
std::vector<std::string>& linesSaid() {
    static std::vector<std::string> lines;
    return lines;
}

void keepLine(const std::string& line) {
    linesSaid().push_back(line);
}

bool saidThatTheSetWasRemoved() {
    for (const std::string& line : linesSaid()) {
        if (line.find("removed") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The set of one /tmp key, removed before and after its test; each test has
// its own, since the tests may run at once.
class ScopedTmpSet {
public:
    explicit ScopedTmpSet(int lockId) : lockId_(lockId) { removeSemaphoreSet("/tmp", lockId_); }
    ~ScopedTmpSet() { removeSemaphoreSet("/tmp", lockId_); }
    ScopedTmpSet(const ScopedTmpSet&) = delete;
    ScopedTmpSet& operator=(const ScopedTmpSet&) = delete;

private:
    int lockId_;
};

// Root installers, each a process of its own, and the console user (nobody
// here), who made the lock's set first and so may remove it while an
// installer holds the lock. Any user may make the sets of /tmp's keys first.
class RemovedSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        nimbal::platform::test_seam::pretendConsoleUser(kNobody);
    }

    void TearDown() override {
        nimbal::platform::test_seam::pretendConsoleUser(nimbal::platform::effectiveUserId());
    }
};

// Installer A takes the lock, the console user removes the set, installer B
// asks: B sees the lock held and cannot take it; A's release says that the
// set went and frees the lock for the next installer.
TEST_F(RemovedSetTest, TwoRootInstallersNeverHoldTheDeploymentLockAtOnce) {
    const ScopedTmpSet set(kDeploymentId);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(makeSetAs(kNobody, "/tmp", kDeploymentId, 1, 0666, 1))
            << "the console user makes the lock's set";
        ForkedChild installerA([](ForkedChild& self) {
            nimbal::locks::setRefusedSetSink(keepLine);
            ORVSystemLevelDeploymentLock lock(kDeploymentId);
            if (!lock.AcquireLock()) {
                return 1;
            }
            self.tellParent();
            self.waitForParent();
            const bool released = lock.releaseLock();
            return (released ? 0 : 2) + (saidThatTheSetWasRemoved() ? 0 : 4);
        });
        ASSERT_TRUE(installerA.waitForChild());
        ASSERT_TRUE(removeSetAs(kNobody, "/tmp", kDeploymentId)) << "the console user removes it";

        ForkedChild installerB([](ForkedChild&) {
            ORVSystemLevelDeploymentLock lock(kDeploymentId);
            const bool seenHeld = lock.isLocked2();
            const bool taken = lock.AcquireLock();
            return (seenHeld ? 0 : 1) + (taken ? 2 : 0);
        });
        EXPECT_EQ(installerB.finish(), 0) << "1: the test said free; 2: B took the lock A holds";

        installerA.tellChild();
        EXPECT_EQ(installerA.finish(), 0) << "2: the release failed; 4: nothing said the set went";
        ORVSystemLevelDeploymentLock next(kDeploymentId);
        EXPECT_TRUE(next.AcquireLock()) << "A let go of the lock";
        EXPECT_TRUE(next.releaseLock());
        removeSemaphoreSet("/tmp", kDeploymentId);
    }
}

// The same with a semaphore lock of one slot, keyed on /tmp, that root
// processes hold.
TEST_F(RemovedSetTest, TwoRootHoldersNeverShareTheOneSlotOfASemaphoreLock) {
    const ScopedTmpSet set(kSemaphoreId);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(makeSetAs(kNobody, "/tmp", kSemaphoreId, 2, 0666, 1))
            << "the console user makes the lock's set, one slot free";
        ForkedChild holderA([](ForkedChild& self) {
            ORVSemaphoreLock lock(kSemaphoreId, 1, LockTypeTemporaryFolder);
            if (!lock.AcquireLock()) {
                return 1;
            }
            self.tellParent();
            self.waitForParent();
            return lock.releaseLock() ? 0 : 2;
        });
        ASSERT_TRUE(holderA.waitForChild());
        ASSERT_TRUE(removeSetAs(kNobody, "/tmp", kSemaphoreId)) << "the console user removes it";

        ForkedChild holderB([](ForkedChild&) {
            ORVSemaphoreLock lock(kSemaphoreId, 1, LockTypeTemporaryFolder);
            const bool seenHeld = lock.isLocked();
            const bool taken = lock.AcquireLock();
            return (seenHeld ? 0 : 1) + (taken ? 2 : 0);
        });
        EXPECT_EQ(holderB.finish(), 0) << "1: the lock read as free; 2: B took A's slot";

        holderA.tellChild();
        EXPECT_EQ(holderA.finish(), 0);
        {
            ORVSemaphoreLock next(kSemaphoreId, 1, LockTypeTemporaryFolder);
            EXPECT_TRUE(next.AcquireLock()) << "A gave its slot back";
            EXPECT_TRUE(next.releaseLock());
        }
        removeSemaphoreSet("/tmp", kSemaphoreId);
    }
}

// A holder asked to acquire again after its set went says so and takes the
// token of the key's new set, so that peers see the lock taken again.
TEST_F(RemovedSetTest, AHolderAskedAgainShowsTheLockTakenInANewSet) {
    const ScopedTmpSet set(kRenewedId);
    ASSERT_TRUE(makeSetAs(kNobody, "/tmp", kRenewedId, 1, 0666, 1));
    ForkedChild holder([](ForkedChild& self) {
        nimbal::locks::setRefusedSetSink(keepLine);
        ORVSystemLevelDeploymentLock lock(kRenewedId);
        if (!lock.AcquireLock()) {
            return 1;
        }
        self.tellParent();
        self.waitForParent();
        const bool again = lock.AcquireLock();
        self.tellParent();
        self.waitForParent();
        return (again ? 0 : 2) + (saidThatTheSetWasRemoved() ? 0 : 4);
    });
    ASSERT_TRUE(holder.waitForChild());
    ASSERT_TRUE(removeSetAs(kNobody, "/tmp", kRenewedId));
    holder.tellChild();
    ASSERT_TRUE(holder.waitForChild());
    EXPECT_EQ(semaphoreValueOf("/tmp", kRenewedId, 0), 0) << "peers see the lock taken again";
    holder.tellChild();
    EXPECT_EQ(holder.finish(), 0);
}

// A child forked from a root holder shares the holder's open lock file: it
// must not give the parent's slot back, and a lock object of its own must
// not take the slot as if it were its own.
TEST_F(RemovedSetTest, AForkedChildNeitherFreesNorSharesItsParentsLockFile) {
    const ScopedTmpSet set(kForkedId);
    ORVSystemLevelDeploymentLock holder(kForkedId);
    ASSERT_TRUE(holder.AcquireLock());
    ForkedChild child([&holder](ForkedChild&) {
        (void)holder.releaseLock();
        nimbal::test::removeSemaphoreSet("/tmp", kForkedId);
        ORVSystemLevelDeploymentLock own(kForkedId);
        return own.isLocked2() && !own.AcquireLock() ? 0 : 1;
    });
    EXPECT_EQ(child.finish(), 0) << "the child freed or took its parent's lock file";
    ORVSystemLevelDeploymentLock other(kForkedId);
    EXPECT_FALSE(other.AcquireLock()) << "the parent holds the lock still";
    EXPECT_TRUE(holder.releaseLock());
    EXPECT_TRUE(other.AcquireLock());
}

} // namespace
