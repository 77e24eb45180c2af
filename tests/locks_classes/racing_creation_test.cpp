#include "../locks/forked_child.h"
#include "lock_processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <vector>

namespace {

using nimbal::test::ForkedChild;
using nimbal::test::ScopedTmpLockIds;
using nimbal::test::semaphoreSetExists;
using nimbal::test::StartGate;
using namespace std::chrono_literals;

constexpr int kDeploymentRaceId = 0x3c1;
constexpr int kSemaphoreRaceId = 0x3c2;
constexpr int kHalfMadeIds[] = {0x3c3, 0x3c4};
constexpr int kRacers = 24;
constexpr int kRounds = 5;
constexpr int kSlots = 3;

// Lets kRacers processes loose on a key that has no set yet, all at the same
// moment. Each makes its lock object, takes the lock if it can and holds it
// until every one has tried. The number of processes that took the lock.
int holdersAfterRace(const std::function<std::unique_ptr<ORVLockClass>()>& makeLock) {
    StartGate gate;
    std::vector<std::unique_ptr<ForkedChild>> racers;
    racers.reserve(kRacers);
    for (int i = 0; i < kRacers; ++i) {
        racers.push_back(std::make_unique<ForkedChild>([&](ForkedChild& self) {
            gate.passThrough();
            const auto lock = makeLock();
            const bool took = lock->AcquireLock();
            self.tellParent();
            self.waitForParent();
            return took ? 0 : 1;
        }));
    }
    gate.open();
    for (auto& racer : racers) {
        EXPECT_TRUE(racer->waitForChild());
    }
    int holders = 0;
    for (auto& racer : racers) {
        racer->tellChild();
        const int status = racer->finish();
        EXPECT_TRUE(status == 0 || status == 1) << "a racer ended with " << status;
        holders += status == 0 ? 1 : 0;
    }
    return holders;
}

// The set is made, and made free, once: a second first setting would free
// the lock again after a racer took it.
TEST(RacingCreationTest, ManyFirstUsersOfADeploymentLockLetExactlyOneHoldIt) {
    const ScopedTmpLockIds ids({kDeploymentRaceId});
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        nimbal::test::removeSemaphoreSet("/tmp", kDeploymentRaceId);
        const int holders = holdersAfterRace(
            [] { return std::make_unique<ORVSystemLevelDeploymentLock>(kDeploymentRaceId); });
        EXPECT_EQ(holders, 1);
    }
}

TEST(RacingCreationTest, ManyFirstUsersOfASemaphoreLockShareExactlyItsSlots) {
    const ScopedTmpLockIds ids({kSemaphoreRaceId});
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int holders = holdersAfterRace([] {
            return std::make_unique<ORVSemaphoreLock>(kSemaphoreRaceId, kSlots,
                                                      LockTypeTemporaryFolder);
        });
        EXPECT_EQ(holders, kSlots);
        EXPECT_FALSE(semaphoreSetExists("/tmp", kSemaphoreRaceId))
            << "the last racer to detach removed the set";
    }
}

// The moment between a creator's making the set and its first setting, held
// open: the set exists, all zero and never operated on.
struct HalfMadeCase {
    const char* name;
    int lockId;
    int semaphores;
    short firstValue;   // what the creator sets semaphore 0 to
    int valueAfterTake; // semaphore 0 once the waiting user took the lock
    std::function<std::unique_ptr<ORVLockClass>(int)> makeLock;
};

void PrintTo(const HalfMadeCase& c, std::ostream* out) {
    *out << c.name;
}

class HalfMadeSetTest : public ::testing::TestWithParam<HalfMadeCase> {};

TEST_P(HalfMadeSetTest, AUserThatFindsTheSetHalfMadeWaitsForItsCreator) {
    const HalfMadeCase& c = GetParam();
    const ScopedTmpLockIds ids({c.lockId});
    const key_t key = ::ftok("/tmp", c.lockId);
    const int halfMade = ::semget(key, c.semaphores, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_GE(halfMade, 0);

    auto taken = std::async(std::launch::async, [&c] {
        auto lock = c.makeLock(c.lockId);
        const bool took = lock->AcquireLock();
        return std::make_pair(took, std::move(lock));
    });
    EXPECT_EQ(taken.wait_for(200ms), std::future_status::timeout)
        << "the lock was used before its first setting";
    struct sembuf firstSetting {};
    firstSetting.sem_op = c.firstValue;
    ASSERT_EQ(::semop(halfMade, &firstSetting, 1), 0);

    ASSERT_EQ(taken.wait_for(10s), std::future_status::ready);
    const auto result = taken.get();
    EXPECT_TRUE(result.first);
    EXPECT_EQ(::semget(key, 0, 0), halfMade) << "the creator's set was replaced";
    EXPECT_EQ(::semctl(halfMade, 0, GETVAL), c.valueAfterTake);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, HalfMadeSetTest,
    ::testing::Values(
        HalfMadeCase{"Deployment", kHalfMadeIds[0], 1, 1, 0,
                     [](int id) { return std::make_unique<ORVSystemLevelDeploymentLock>(id); }},
        HalfMadeCase{"Semaphore", kHalfMadeIds[1], 2, 2, 1,
                     [](int id) {
                         return std::make_unique<ORVSemaphoreLock>(id, 2, LockTypeTemporaryFolder);
                     }}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
