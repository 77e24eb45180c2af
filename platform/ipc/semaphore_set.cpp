#include "platform/ipc/semaphore_set.h"

#include "platform/users/user_ids.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <thread>
#include <vector>

namespace nimbal::platform {
namespace {

constexpr int kCreationAttempts = 8;
constexpr auto kReadyWait = std::chrono::seconds(2);
constexpr auto kReadyPoll = std::chrono::microseconds(200);
// The largest value a semaphore may hold (SEMVMX).
constexpr int kLargestValue = 32767;

union SemctlArgument {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

enum class SetState { Ready, Unfinished, Gone };

// The mode every set of ours is made with.
constexpr unsigned short kOurMode = 0666;

SetState stateOf(int semId) {
    struct semid_ds ds {};
    SemctlArgument arg{};
    arg.buf = &ds;
    if (::semctl(semId, 0, IPC_STAT, arg) != 0) {
        return SetState::Gone;
    }
    return ds.sem_otime != 0 ? SetState::Ready : SetState::Unfinished;
}

using Clock = std::chrono::steady_clock;

struct timespec asTimespec(Clock::duration span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    struct timespec timeout {};
    timeout.tv_sec = static_cast<time_t>(seconds.count());
    timeout.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(span - seconds).count());
    return timeout;
}

// One semop of `count` operations, bounded by `deadline` when it has one.
int semopUntil(int semId, struct sembuf* ops, std::size_t count,
               std::optional<Clock::time_point> deadline) {
    if (!deadline) {
        return ::semop(semId, ops, count);
    }
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        errno = EAGAIN;
        return -1;
    }
    struct timespec timeout = asTimespec(left);
    return ::semtimedop(semId, ops, count, &timeout);
}

// Waits a little for the creator of a set to stamp it with its first
// operation; Unfinished when it did not.
SetState waitUntilInitialised(int semId) {
    const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
    SetState state = stateOf(semId);
    while (state == SetState::Unfinished && std::chrono::steady_clock::now() <= deadline) {
        std::this_thread::sleep_for(kReadyPoll);
        state = stateOf(semId);
    }
    return state;
}

// True when the set has the shape we make ours with: exactly `count`
// semaphores and mode 0666. Another program's set on the same key is
// never ours to remove.
bool looksLikeOurs(int semId, int count) {
    struct semid_ds ds {};
    SemctlArgument arg{};
    arg.buf = &ds;
    if (::semctl(semId, 0, IPC_STAT, arg) != 0) {
        return false;
    }
    return ds.sem_nsems == static_cast<decltype(ds.sem_nsems)>(count) &&
           (ds.sem_perm.mode & 0777U) == kOurMode;
}

// The identifier of the new set, or why there is none: EEXIST when another
// process made the set first, and the caller should attach to it instead.
Result<int> createExclusively(int key, int count, unsigned short initialIndex, int initialValue) {
    const int semId = ::semget(key, count, IPC_CREAT | IPC_EXCL | 0666);
    if (semId < 0) {
        return lastError();
    }
    if (initialValue < 0 || initialValue > kLargestValue) {
        ::semctl(semId, 0, IPC_RMID);
        return Status{ERANGE};
    }
    // A raise by 0 still stamps the set, so a lock without slots is ready too.
    const SemaphoreResult raised =
        operateSemaphore(semId, {initialIndex, static_cast<short>(initialValue), false, true});
    if (!raised.ok()) {
        ::semctl(semId, 0, IPC_RMID);
        // Taken for a half-made set and removed by another process: our
        // caller tries the creation again.
        return Status{raised.setVanished() ? EEXIST : EIO};
    }
    return semId;
}

// Root, the console user and we ourselves make the sets that peers share;
// with no console user, root and ourselves.
bool isTrustedOwner(uid_t uid) {
    if (uid == 0 || uid == effectiveUserId()) {
        return true;
    }
    const std::optional<UserId> console = consoleUserId();
    return console && *console == uid;
}

Status ownerFault(const struct semid_ds& ds) {
    if (!isTrustedOwner(ds.sem_perm.cuid)) {
        return Status{EPERM, "made by user " + std::to_string(ds.sem_perm.cuid)};
    }
    if (!isTrustedOwner(ds.sem_perm.uid)) {
        return Status{EPERM, "owned by user " + std::to_string(ds.sem_perm.uid)};
    }
    return {};
}

Status shapeFault(const struct semid_ds& ds, const SetShape& expected) {
    if (ds.sem_nsems != static_cast<decltype(ds.sem_nsems)>(expected.semaphores)) {
        return Status{EPROTO, "has " + std::to_string(ds.sem_nsems) + " semaphores, not " +
                                  std::to_string(expected.semaphores)};
    }
    const unsigned mode = ds.sem_perm.mode & 0777U;
    if (mode != kOurMode) {
        char text[64];
        std::snprintf(text, sizeof text, "has mode %04o, not %04o", mode, kOurMode);
        return Status{EPROTO, text};
    }
    return {};
}

// A taken token whose last operator is gone. A process outside our PID
// namespace reads as 0 and is taken to run.
bool takenByNobody(int semId, int index) {
    const int taker = ::semctl(semId, index, GETPID);
    return taker > 0 && ::kill(taker, 0) != 0 && errno == ESRCH;
}

Status valueFault(int semId, const SetShape& expected) {
    for (int index = 0; index < expected.semaphores; ++index) {
        const int value = ::semctl(semId, index, GETVAL);
        if (value < 0) {
            return lastError("cannot be read");
        }
        const int largest = expected.largest.at(static_cast<std::size_t>(index));
        if (value > largest) {
            return Status{ERANGE, "semaphore " + std::to_string(index) + " holds " +
                                      std::to_string(value) + ", more than " +
                                      std::to_string(largest)};
        }
        if (index == expected.heldToken && value == 0 && takenByNobody(semId, index)) {
            return Status{EOWNERDEAD, "semaphore " + std::to_string(index) +
                                          " is taken by a process that no longer runs"};
        }
    }
    return {};
}

} // namespace

Status checkSemaphoreSet(int semId, const SetShape& expected) {
    struct semid_ds ds {};
    SemctlArgument arg{};
    arg.buf = &ds;
    if (::semctl(semId, 0, IPC_STAT, arg) != 0) {
        return lastError("cannot be examined");
    }
    Status fault = ownerFault(ds);
    if (fault.ok()) {
        fault = shapeFault(ds, expected);
    }
    return fault.ok() ? valueFault(semId, expected) : fault;
}

std::string describeSemaphoreKey(int key) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(key));
    return text;
}

int makeSemaphoreKey(const std::string& path, int projectId) {
    const key_t key = ::ftok(path.c_str(), projectId);
    return key == static_cast<key_t>(-1) ? -1 : static_cast<int>(key);
}

int attachOrCreateSemaphoreSet(int key, int count, unsigned short initialIndex, int initialValue) {
    // Most calls find the set; only a missing one is created, exclusively.
    for (int attempt = 0; attempt < kCreationAttempts; ++attempt) {
        const int existing = ::semget(key, count, 0);
        if (existing < 0) {
            if (errno != ENOENT) {
                return -1;
            }
            const Result<int> created = createExclusively(key, count, initialIndex, initialValue);
            if (created.ok()) {
                return *created;
            }
            if (created.error() != EEXIST) {
                return -1;
            }
            continue; // Another process made it first.
        }
        const SetState state = waitUntilInitialised(existing);
        if (state == SetState::Ready) {
            return existing;
        }
        // Every creator stamps its set within moments; one of ours still
        // unstamped after the wait belongs to a creator that died half-way,
        // and would stall every user of the key for good. It goes, and we
        // create anew. A set of another shape is left alone.
        if (state == SetState::Unfinished) {
            if (!looksLikeOurs(existing, count)) {
                return -1;
            }
            ::semctl(existing, 0, IPC_RMID);
        }
    }
    return -1;
}

int findSemaphoreSet(int key, int count) {
    const int existing = ::semget(key, count, 0);
    if (existing < 0) {
        return -1;
    }
    return waitUntilInitialised(existing) == SetState::Ready ? existing : -1;
}

SemaphoreResult operateSemaphore(int semId, SemaphoreStep step) {
    const short flags =
        static_cast<short>((step.undo ? SEM_UNDO : 0) | (step.noWait ? IPC_NOWAIT : 0));
    std::array<struct sembuf, 2> ops{
        {{step.index, step.delta, flags}, {step.index, 0, static_cast<short>(IPC_NOWAIT)}}};
    const std::size_t count = step.sole ? 2 : 1;
    std::optional<Clock::time_point> deadline;
    if (step.limit.count() > 0) {
        deadline = Clock::now() + step.limit;
    }
    for (;;) {
        if (semopUntil(semId, ops.data(), count, deadline) == 0) {
            return {};
        }
        if (errno != EINTR || step.interruptible) {
            return lastError();
        }
    }
}

int semaphoreValue(int semId, unsigned short index) {
    return ::semctl(semId, index, GETVAL);
}

bool removeSemaphoreSet(int semId) {
    return ::semctl(semId, 0, IPC_RMID) == 0;
}

} // namespace nimbal::platform
