#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/util_user_folder.h>

#include "platform/semaphore_set.h"

#include <string>

namespace {

using nimbal::platform::operateSemaphore;

constexpr int kSemaphores = 2;
constexpr unsigned short kFreeSlots = 0;
constexpr unsigned short kAttachments = 1;

std::string keyFolderOf(LockType type) {
    if (type != LockTypeUserHome) {
        return "/tmp";
    }
    std::string home;
    utilGetUserFolderPath(home);
    return home;
}

// Attaches to the set of `key`, creating it with `slotCount` free slots, and
// counts this object in. The last user of a set may remove it in the moment
// between our finding it and counting ourselves in; we then make it anew
// once. The identifier, or -1.
int attachCounted(int key, int slotCount) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int semId =
            nimbal::platform::attachOrCreateSemaphoreSet(key, kSemaphores, kFreeSlots, slotCount);
        if (semId == -1) {
            return -1;
        }
        const auto counted = operateSemaphore(semId, {kAttachments, 1, true, false});
        if (counted.ok()) {
            return semId;
        }
        if (!counted.setVanished()) {
            return -1;
        }
    }
    return -1;
}

} // namespace

ORVSemaphoreLock::ORVSemaphoreLock(int id, int slots, LockType type)
    : lockId(id), slotCount(slots) {
    const std::string folder = keyFolderOf(type);
    if (folder.empty()) {
        return;
    }
    const int key = nimbal::platform::makeSemaphoreKey(folder, lockId);
    if (key != -1) {
        semId = attachCounted(key, slotCount);
    }
}

ORVSemaphoreLock::~ORVSemaphoreLock() {
    if (semId == -1) {
        return;
    }
    if (operateSemaphore(semId, {kAttachments, -1, true, true}).ok() &&
        nimbal::platform::semaphoreValue(semId, kAttachments) == 0) {
        nimbal::platform::removeSemaphoreSet(semId);
    }
    semId = -1;
}

bool ORVSemaphoreLock::AcquireLock() {
    if (semId == -1) {
        return false;
    }
    if (!operateSemaphore(semId, {kFreeSlots, -1, true, true}).ok()) {
        return false;
    }
    held = true;
    return true;
}

bool ORVSemaphoreLock::isLocked() {
    if (semId == -1) {
        return false;
    }
    return nimbal::platform::semaphoreValue(semId, kFreeSlots) < slotCount;
}

bool ORVSemaphoreLock::releaseLock() {
    if (!held) {
        return true;
    }
    if (semId == -1) {
        return false;
    }
    if (!operateSemaphore(semId, {kFreeSlots, 1, true, true}).ok()) {
        return false;
    }
    held = false;
    return true;
}

int ORVSemaphoreLock::getCurrentLockCount() {
    if (semId == -1) {
        return 0;
    }
    return nimbal::platform::semaphoreValue(semId, kFreeSlots);
}
