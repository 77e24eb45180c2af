#include <NimbalBridge/zuda_binary_lock.h>

#include "locks/binary_token_take.h"
#include "locks/reattaching_operation.h"
#include "logging/writing/binary_lock_hold.h"
#include "platform/ipc/semaphore_set.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <sys/sem.h>
#include <unistd.h>

namespace zuda {
namespace {

using nimbal::platform::operateSemaphore;
using nimbal::platform::SemaphoreResult;

constexpr unsigned short kUserCount = 0;
constexpr unsigned short kLock = 1;

} // namespace

BinaryLock::~BinaryLock() {
    if (semId_ != -1) {
        finalize();
    }
    semId_ = -1;
}

bool BinaryLock::create(std::string path, int projectId) {
    if (semId_ != -1) {
        return true;
    }
    path_ = std::move(path);
    projectId_ = projectId;
    // A set removed by its last user between our attach and our count raise
    // is made anew once.
    return attach() || attach();
}

bool BinaryLock::attach() {
    semId_ = -1;
    const int key = nimbal::platform::makeSemaphoreKey(path_, projectId_);
    if (key == -1) {
        return false;
    }
    const int semId = nimbal::platform::attachOrCreateSemaphoreSet(key, 2, kLock);
    if (semId == -1) {
        return false;
    }
    // A set another user made, or one whose values were rewritten, is no
    // lock of ours: we stay detached, and the records go out without it.
    const auto fault =
        nimbal::platform::checkSemaphoreSet(semId, nimbal::platform::kBinaryLockShape);
    if (!fault.ok() && !fault.setVanished()) {
        return false;
    }
    if (!operateSemaphore(semId, {kUserCount, 1, false, true}).ok()) {
        return false;
    }
    semId_ = semId;
    attachedBy_ = static_cast<int>(::getpid());
    return true;
}

bool BinaryLock::reattachAfterRemoval() {
    return attach();
}

bool BinaryLock::finalize() {
    detail::patience::forget(this);
    if (semId_ == -1) {
        return true;
    }
    const int semId = semId_;
    semId_ = -1;
    if (attachedBy_ != static_cast<int>(::getpid())) {
        return true;
    }
    if (!operateSemaphore(semId, {kUserCount, -1, false, true}).ok()) {
        return false;
    }
    if (nimbal::platform::semaphoreValue(semId, kUserCount) != 0) {
        return true;
    }
    return nimbal::platform::removeSemaphoreSet(semId);
}

// A lock that holds no set (never created, or finalized) refuses everything;
// only a set that vanished under an attached lock is joined anew.
bool BinaryLock::take(bool noWait) {
    if (semId_ == -1) {
        return false;
    }
    return nimbal::locks::takeBinaryToken(semId_, kLock, noWait, false,
                                          [this] { return reattachAfterRemoval(); }) == 0;
}

bool BinaryLock::wait() {
    return take(false);
}

int BinaryLock::waitWithin(std::chrono::milliseconds limit) {
    if (semId_ == -1) {
        return EINVAL;
    }
    if (limit.count() <= 0) {
        return nimbal::locks::takeBinaryToken(semId_, kLock, true, false,
                                              [this] { return reattachAfterRemoval(); });
    }
    return nimbal::locks::takeBinaryTokenWithin(semId_, kLock, limit,
                                                [this] { return reattachAfterRemoval(); });
}

// Our take was the token's last operation: nobody removed the set (its id
// would be gone), raised the token by hand (the raise would be the last
// operation) or took it after such a raise.
bool BinaryLock::holdStands() const {
    return semId_ != -1 && ::semctl(semId_, kLock, GETVAL) == 0 &&
           ::semctl(semId_, kLock, GETPID) == static_cast<int>(::getpid());
}

bool BinaryLock::signal() {
    return take(true);
}

bool BinaryLock::release() {
    if (semId_ == -1) {
        return false;
    }
    const SemaphoreResult given = operateSemaphore(semId_, {kLock, 1, true, true});
    if (given.setVanished()) {
        // The lock we held went with its set; raising the token of a fresh
        // set would let two holders in, so we only attach again.
        return reattachAfterRemoval();
    }
    return given.ok();
}

int BinaryLock::getReferenceCount() {
    if (semId_ == -1) {
        return -1;
    }
    return nimbal::platform::semaphoreValue(semId_, kUserCount);
}

namespace detail {
namespace patience {
namespace {

// A process takes a few locks of the log (the flag, a file's lock and its
// append gate for each target); room for some more is plenty. A lock that
// finds no room is never recorded as taken, so after a timeout it is only
// ever tried: the bound still holds.
constexpr std::size_t kRoom = 32;

struct Entry {
    std::atomic<const void*> lock{nullptr};
    // The count of timeouts of its kind as of the lock's last successful take.
    std::atomic<unsigned> timeoutsSeen{0};
};

std::array<Entry, kRoom> entries;
// The timeouts of the log's locks and of its append gates, counted apart.
std::array<std::atomic<unsigned>, 2> timeouts{};

std::atomic<unsigned>& timeoutsOf(Kind kind) {
    return timeouts[kind == Kind::Lock ? 0 : 1];
}

Entry* entryOf(const void* lock) {
    for (Entry& entry : entries) {
        if (entry.lock.load(std::memory_order_acquire) == lock) {
            return &entry;
        }
    }
    return nullptr;
}

Entry* claimEntry(const void* lock) {
    if (Entry* const found = entryOf(lock)) {
        return found;
    }
    for (Entry& entry : entries) {
        const void* expected = nullptr;
        if (entry.lock.compare_exchange_strong(expected, lock)) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

std::chrono::milliseconds allowance(const void* lock, Kind kind) {
    // A run in which no wait ever timed out, the common one, looks nothing up.
    const unsigned now = timeoutsOf(kind).load(std::memory_order_acquire);
    if (now != 0) {
        const Entry* const entry = entryOf(lock);
        if (entry == nullptr || entry->timeoutsSeen.load() != now) {
            return std::chrono::milliseconds::zero();
        }
    }
    if (kind == Kind::AppendGate) {
        return kAppendGatePatience;
    }
    const std::optional<std::chrono::milliseconds> left = LogWaitBudget::left();
    return left ? *left : std::chrono::milliseconds(kLogLockPatience);
}

void settle(const void* lock, Kind kind, std::chrono::milliseconds allowed, int error) {
    std::atomic<unsigned>& counted = timeoutsOf(kind);
    if (error == 0) {
        const unsigned now = counted.load(std::memory_order_acquire);
        Entry* const entry = now == 0 ? nullptr : claimEntry(lock);
        if (entry != nullptr && entry->timeoutsSeen.load() != now) {
            entry->timeoutsSeen.store(now);
        }
    } else if (error == EAGAIN && allowed.count() > 0) {
        counted.fetch_add(1, std::memory_order_acq_rel);
    }
}

void forget(const void* lock) {
    if (Entry* const entry = entryOf(lock)) {
        entry->timeoutsSeen.store(0);
        entry->lock.store(nullptr, std::memory_order_release);
    }
}

} // namespace patience

namespace {

// The turn's budget runs on the coarse monotonic clock: a few milliseconds
// either way do not matter to a bound of seconds, and it costs a seventh of
// the fine clock's reading on every turn.
std::chrono::nanoseconds coarseNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

thread_local bool budgetRunning = false;
thread_local std::optional<std::chrono::nanoseconds> budgetDeadline;
thread_local const BinaryLock* fileLockHeld = nullptr;

} // namespace

// The deadline is set by the first take that asks what is left, so that a
// turn reads the clock once per take and not once more for itself.
LogWaitBudget::LogWaitBudget() : outer_(!budgetRunning) {
    if (outer_) {
        budgetRunning = true;
        budgetDeadline.reset();
    }
}

LogWaitBudget::~LogWaitBudget() {
    if (outer_) {
        budgetRunning = false;
        budgetDeadline.reset();
    }
}

std::optional<std::chrono::milliseconds> LogWaitBudget::left() {
    if (!budgetRunning) {
        return std::nullopt;
    }
    const std::chrono::nanoseconds now = coarseNow();
    if (!budgetDeadline) {
        budgetDeadline = now + kLogLockPatience;
    }
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*budgetDeadline - now),
                    std::chrono::milliseconds::zero());
}

PatientBinaryLockHold::PatientBinaryLockHold(BinaryLock& lock)
    : gate_(lock.threadGate()), hold_(lock), previous_(fileLockHeld) {
    if (hold_) {
        fileLockHeld = &lock;
    }
}

PatientBinaryLockHold::~PatientBinaryLockHold() {
    fileLockHeld = previous_;
}

const BinaryLock* PatientBinaryLockHold::heldOnThisThread() {
    return fileLockHeld;
}

void noteWritingWithoutLock(int error) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) {
        return;
    }
    if (error == EAGAIN) {
        std::fprintf(stderr, "nimbal: log: writing without the log lock after waiting %d s\n",
                     kLogLockPatienceSeconds);
        return;
    }
    std::fprintf(stderr, "nimbal: log: writing without the log lock, which cannot be used: %s\n",
                 std::strerror(error));
}

} // namespace detail
} // namespace zuda
