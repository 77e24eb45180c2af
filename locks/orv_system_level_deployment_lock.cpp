#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include "locks/refused_set_report.h"
#include "platform/semaphore_set.h"

#include <cerrno>
#include <chrono>

namespace {

using nimbal::platform::operateSemaphore;

constexpr const char* kKeyFolder = "/tmp";
constexpr int kSemaphores = 1;
constexpr unsigned short kToken = 0;
// A binary token, 0 only while its taker holds it.
constexpr nimbal::platform::SetShape kShape{kSemaphores, {1, 0}, kToken};
// How long one turn of the unbounded wait lasts before the set is looked at
// again: a set rewritten while we wait must not hold the waiter for good.
constexpr std::chrono::milliseconds kWaitTurn{1000};

int keyOf(int lockId) {
    return nimbal::platform::makeSemaphoreKey(kKeyFolder, lockId);
}

// Whether the set of `key` may be read as our lock; a set that may not is
// reported. It then says neither "taken" nor "free". A set that vanished
// passes: the operation that follows fails on it.
bool isUsable(int semId, int key) {
    const nimbal::platform::Status fault = nimbal::platform::checkSemaphoreSet(semId, kShape);
    if (fault.ok() || fault.setVanished()) {
        return true;
    }
    nimbal::locks::reportRefusedSet(key, fault);
    return false;
}

// After our take the token must be 0: anything else means the set held more
// than the one token (somebody raised it while we looked), and another
// process may hold the lock with us.
bool tookTheOnlyToken(int semId, int key) {
    const int left = nimbal::platform::semaphoreValue(semId, kToken);
    if (left == 0) {
        return true;
    }
    nimbal::locks::reportRefusedSet(
        key, nimbal::platform::Status{ERANGE, "semaphore 0 held more than 1 when it was taken"});
    return false;
}

} // namespace

ORVSystemLevelDeploymentLock::ORVSystemLevelDeploymentLock(int id) : lockId(id) {}

ORVSystemLevelDeploymentLock::~ORVSystemLevelDeploymentLock() {
    ORVSystemLevelDeploymentLock::releaseLock();
}

bool ORVSystemLevelDeploymentLock::AcquireLock() {
    if (held) {
        return true;
    }
    const int key = keyOf(lockId);
    // Only the process that creates the set makes the lock free; one that
    // finds it half-made waits for that, so two first users cannot both free
    // it and so undo a take made in between.
    semId = key == -1 ? -1 : nimbal::platform::attachOrCreateSemaphoreSet(key, kSemaphores, kToken);
    if (semId == -1 || !isUsable(semId, key)) {
        semId = -1;
        return false;
    }
    if (!operateSemaphore(semId, {kToken, -1, true, true}).ok()) {
        return false;
    }
    if (!tookTheOnlyToken(semId, key)) {
        operateSemaphore(semId, {kToken, 1, true, true});
        semId = -1;
        return false;
    }
    held = true;
    return true;
}

bool ORVSystemLevelDeploymentLock::isLocked() {
    if (!AcquireLock()) {
        return true;
    }
    releaseLock();
    return false;
}

bool ORVSystemLevelDeploymentLock::releaseLock() {
    if (!held) {
        return true;
    }
    if (semId == -1) {
        return false;
    }
    if (!operateSemaphore(semId, {kToken, 1, true, true}).ok()) {
        return false;
    }
    semId = -1;
    held = false;
    return true;
}

bool ORVSystemLevelDeploymentLock::isLocked2() {
    const int key = keyOf(lockId);
    const int found = key == -1 ? -1 : nimbal::platform::findSemaphoreSet(key, kSemaphores);
    if (found == -1) {
        return false;
    }
    return !isUsable(found, key) || nimbal::platform::semaphoreValue(found, kToken) == 0;
}

bool ORVSystemLevelDeploymentLock::waitUntilReleased() {
    const int key = keyOf(lockId);
    const int found = key == -1 ? -1 : nimbal::platform::findSemaphoreSet(key, kSemaphores);
    if (found == -1) {
        return true;
    }
    semId = found;
    // Without a time limit, in turns, so that the set is checked again
    // while a holder keeps it.
    nimbal::platform::SemaphoreStep take{kToken, -1, true, false};
    take.limit = kWaitTurn;
    for (;;) {
        if (!isUsable(semId, key)) {
            return false;
        }
        const auto taken = operateSemaphore(semId, take);
        if (taken.ok()) {
            break;
        }
        if (taken.error != EAGAIN) {
            return false;
        }
    }
    return operateSemaphore(semId, {kToken, 1, true, false}).ok();
}
