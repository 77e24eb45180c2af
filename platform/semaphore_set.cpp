#include "platform/semaphore_set.h"

#include <cerrno>
#include <chrono>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <thread>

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

} // namespace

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
    struct sembuf op {};
    op.sem_num = step.index;
    op.sem_op = step.delta;
    op.sem_flg = static_cast<short>((step.undo ? SEM_UNDO : 0) | (step.noWait ? IPC_NOWAIT : 0));
    for (;;) {
        if (::semop(semId, &op, 1) == 0) {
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
