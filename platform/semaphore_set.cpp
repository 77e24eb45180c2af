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

union SemctlArgument {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
};

bool isInitialised(int semId) {
    struct semid_ds ds {};
    SemctlArgument arg{};
    arg.buf = &ds;
    return ::semctl(semId, 0, IPC_STAT, arg) == 0 && ds.sem_otime != 0;
}

bool waitUntilInitialised(int semId) {
    const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
    while (!isInitialised(semId)) {
        if (errno == EIDRM || errno == EINVAL || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(kReadyPoll);
    }
    return true;
}

int createExclusively(int key, int count, unsigned short initialIndex) {
    const int semId = ::semget(key, count, IPC_CREAT | IPC_EXCL | 0666);
    if (semId < 0) {
        return -1;
    }
    if (!operateSemaphore(semId, {initialIndex, 1, false, true}).ok()) {
        ::semctl(semId, 0, IPC_RMID);
        errno = EIO;
        return -1;
    }
    return semId;
}

} // namespace

bool SemaphoreResult::setVanished() const {
    return error == EIDRM || error == EINVAL;
}

int makeSemaphoreKey(const std::string& path, int projectId) {
    const key_t key = ::ftok(path.c_str(), projectId);
    return key == static_cast<key_t>(-1) ? -1 : static_cast<int>(key);
}

int attachOrCreateSemaphoreSet(int key, int count, unsigned short initialIndex) {
    for (int attempt = 0; attempt < kCreationAttempts; ++attempt) {
        const int created = createExclusively(key, count, initialIndex);
        if (created >= 0) {
            return created;
        }
        if (errno != EEXIST) {
            return -1;
        }
        const int existing = ::semget(key, count, 0);
        if (existing >= 0 && waitUntilInitialised(existing)) {
            return existing;
        }
        // The set vanished between the two calls, or its creator never
        // finished: try the creation again.
    }
    return -1;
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
            return {errno};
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
