#include "platform/ipc/semaphore_set.h"
#include "platform/users/user_ids.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <thread>
#include <vector>

namespace nimbal::platform {
namespace {

using namespace std::chrono_literals;

constexpr unsigned short kToken = 1;

// A private set, of two semaphores unless told, gone with the test.
class PrivateSet {
public:
    explicit PrivateSet(int semaphores = 2, int mode = 0600)
        : id_(::semget(IPC_PRIVATE, semaphores, mode)) {}
    PrivateSet(const PrivateSet&) = delete;
    PrivateSet& operator=(const PrivateSet&) = delete;
    ~PrivateSet() { ::semctl(id_, 0, IPC_RMID); }

    int id() const { return id_; }
    void setToken(int value) const { ::semctl(id_, kToken, SETVAL, value); }
    int token() const { return ::semctl(id_, kToken, GETVAL); }

private:
    int id_;
};

void ignoreSignal(int /*signal*/) {}

// Interrupts a thread with SIGUSR1, without restarting its calls, for the
// life of the object.
class QuietSignal {
public:
    QuietSignal() {
        struct sigaction quiet {};
        quiet.sa_handler = ignoreSignal;
        ::sigaction(SIGUSR1, &quiet, &previous_);
    }
    QuietSignal(const QuietSignal&) = delete;
    QuietSignal& operator=(const QuietSignal&) = delete;
    ~QuietSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

TEST(SemaphoreWait, InterruptionsCountTowardsTheLimit) {
    PrivateSet set;
    ASSERT_GE(set.id(), 0);
    set.setToken(0);
    QuietSignal quiet;
    std::atomic<bool> done{false};
    int error = 0;
    SemaphoreStep take{kToken, -1, true, false};
    take.limit = 300ms;
    std::thread waiter([&] {
        error = operateSemaphore(set.id(), take).error;
        done = true;
    });
    // Interrupted every 20 ms, a wait that began its 300 ms anew each time
    // would outlast all 100 interruptions.
    int sent = 0;
    for (; !done && sent < 100; ++sent) {
        ::pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(20ms);
    }
    waiter.join();
    EXPECT_LT(sent, 100);
    EXPECT_EQ(error, EAGAIN);
}

TEST(SemaphoreWait, SoleTakeRefusesATokenRaisedByHand) {
    PrivateSet set;
    ASSERT_GE(set.id(), 0);
    SemaphoreStep take{kToken, -1, true, true};
    take.sole = true;

    set.setToken(3);
    EXPECT_EQ(operateSemaphore(set.id(), take).error, EAGAIN);
    EXPECT_EQ(set.token(), 3);

    set.setToken(1);
    EXPECT_TRUE(operateSemaphore(set.id(), take).ok());
    EXPECT_EQ(set.token(), 0);
    EXPECT_EQ(operateSemaphore(set.id(), take).error, EAGAIN);
}

// A user who is neither root, nor us, nor the console user (the suite
// pretends that to be us).
constexpr uid_t kStranger = 4242;

// Sets of our own making, one fact away from a set the lock may use. Each
// boundary is met exactly: the largest value passes, one more fails.
TEST(SemaphoreSetCheck, PassesOnlyTheSetsOfOurShapeOwnersAndRanges) {
    ASSERT_NE(effectiveUserId(), kStranger);
    constexpr SetShape kThreeSlots{2, {3, 32767}};
    struct Case {
        const char* name;
        int semaphores;
        std::vector<int> values;
        SetShape shape;
        int error;
        bool handedToStranger = false;
    };
    const Case cases[] = {
        {"a binary lock at its largest values", 2, {32767, 1}, kBinaryLockShape, 0},
        {"a binary token of 2", 2, {0, 2}, kBinaryLockShape, ERANGE},
        {"three slots free", 2, {3, 0}, kThreeSlots, 0},
        {"four slots free of three", 2, {4, 0}, kThreeSlots, ERANGE},
        {"one semaphore more than the shape", 3, {0, 1, 0}, kBinaryLockShape, EPROTO},
        {"made by us, handed to another owner", 2, {0, 1}, kBinaryLockShape, EPERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrivateSet set(c.semaphores, 0666);
        ASSERT_GE(set.id(), 0);
        for (std::size_t index = 0; index < c.values.size(); ++index) {
            ASSERT_EQ(::semctl(set.id(), static_cast<int>(index), SETVAL, c.values[index]), 0);
        }
        if (c.handedToStranger) {
            struct semid_ds ds {};
            ASSERT_EQ(::semctl(set.id(), 0, IPC_STAT, &ds), 0);
            ds.sem_perm.uid = kStranger;
            ASSERT_EQ(::semctl(set.id(), 0, IPC_SET, &ds), 0);
        }
        EXPECT_EQ(checkSemaphoreSet(set.id(), c.shape).error, c.error);
    }
}

} // namespace
} // namespace nimbal::platform
