#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include "platform/semaphore_set.h"

namespace {

using nimbal::platform::operateSemaphore;

constexpr const char* kKeyFolder = "/tmp";
constexpr int kSemaphores = 1;
constexpr unsigned short kToken = 0;

int keyOf(int lockId) {
    return nimbal::platform::makeSemaphoreKey(kKeyFolder, lockId);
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
    if (semId == -1) {
        return false;
    }
    if (!operateSemaphore(semId, {kToken, -1, true, true}).ok()) {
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
    return found != -1 && nimbal::platform::semaphoreValue(found, kToken) == 0;
}

bool ORVSystemLevelDeploymentLock::waitUntilReleased() {
    const int key = keyOf(lockId);
    const int found = key == -1 ? -1 : nimbal::platform::findSemaphoreSet(key, kSemaphores);
    if (found == -1) {
        return true;
    }
    semId = found;
    if (!operateSemaphore(semId, {kToken, -1, true, false}).ok()) {
        return false;
    }
    return operateSemaphore(semId, {kToken, 1, true, false}).ok();
}
