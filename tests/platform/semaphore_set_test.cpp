/*
 * Tests operateSemaphore against real System V semaphores. Each test makes its own set, puts the
 * token at a known count with plain semctl calls, runs a step and checks the returned error, and
 * in one case the count left behind. The test of the time limit needs a second thread, which waits
 * while the main thread keeps signalling it.
 */
#include "platform/semaphore_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <thread>

namespace nimbal::platform {
namespace {

using namespace std::chrono_literals;

constexpr unsigned short kToken = 1;

// A private set of two semaphores, gone with the test.
class PrivateSet {
public:
    PrivateSet() : id_(::semget(IPC_PRIVATE, 2, 0600)) {}
    PrivateSet(const PrivateSet&) = delete;
    PrivateSet& operator=(const PrivateSet&) = delete;
    // Such sets outlive the process that made them, so the removal has to be explicit.
    ~PrivateSet() { ::semctl(id_, 0, IPC_RMID); }

    int id() const { return id_; }
    void setToken(int value) const { ::semctl(id_, kToken, SETVAL, value); }
    int token() const { return ::semctl(id_, kToken, GETVAL); }

private:
    int id_;
};

// Has to be a real handler: with SIG_IGN the kernel would drop the signal and the wait would not
// be interrupted.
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
    // Must be in place before the first signal, whose default action would end the whole test
    // process.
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
    // With the limit kept, the wait ends after about 300 / 20 = 15 rounds.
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

    // A plain take of 1 would fit into 3 and leave 2; the sole one refuses and leaves the count
    // alone.
    set.setToken(3);
    EXPECT_EQ(operateSemaphore(set.id(), take).error, EAGAIN);
    EXPECT_EQ(set.token(), 3);

    set.setToken(1);
    EXPECT_TRUE(operateSemaphore(set.id(), take).ok());
    EXPECT_EQ(set.token(), 0);
    EXPECT_EQ(operateSemaphore(set.id(), take).error, EAGAIN);
}

} // namespace
} // namespace nimbal::platform
