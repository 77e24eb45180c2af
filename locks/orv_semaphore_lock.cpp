#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/util_user_folder.h>

#include "locks/reattaching_operation.h"
#include "platform/semaphore_set.h"

#include <cerrno>
#include <string>

namespace {

using nimbal::platform::operateSemaphore;

constexpr int kSemaphores = 2;
constexpr unsigned short kFreeSlots = 0;
constexpr unsigned short kAttachments = 1;
// How often an object whose set vanished tries to attach anew before it
// gives up: each new set may in turn be removed by a user leaving in the
// same moment, even while we attach.
constexpr int kReattachments = 8;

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

// Attaches, counted in, to the set keyed on the folder of `type` and
// `lockId`. The identifier, or -1.
int attachToKey(int lockId, int slotCount, LockType type) {
    const std::string folder = keyFolderOf(type);
    if (folder.empty()) {
        return -1;
    }
    const int key = nimbal::platform::makeSemaphoreKey(folder, lockId);
    return key == -1 ? -1 : attachCounted(key, slotCount);
}

// True when `value`, just read from a set, failed because the set is gone.
bool readFoundSetGone(int value) {
    return value == -1 && nimbal::platform::SemaphoreResult{errno}.setVanished();
}

} // namespace

ORVSemaphoreLock::ORVSemaphoreLock(int id, int slots, LockType type)
    : semId(attachToKey(id, slots, type)), lockId(id), slotCount(slots), lockType(type) {}

bool ORVSemaphoreLock::reattach() {
    // Slots held in the vanished set went with it.
    held = false;
    semId = attachToKey(lockId, slotCount, lockType);
    return semId != -1;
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
    const nimbal::platform::SemaphoreStep take{kFreeSlots, -1, true, true};
    const auto taken = nimbal::locks::operateReattaching(semId, take, kReattachments,
                                                         [this] { return reattach(); });
    if (!taken.ok()) {
        return false;
    }
    held = true;
    return true;
}

bool ORVSemaphoreLock::isLocked() {
    if (semId == -1) {
        return false;
    }
    return getCurrentLockCount() < slotCount;
}

bool ORVSemaphoreLock::releaseLock() {
    if (!held) {
        return true;
    }
    if (semId == -1) {
        return false;
    }
    const auto given = operateSemaphore(semId, {kFreeSlots, 1, true, true});
    // A slot of a vanished set went with it: nothing is held any more.
    if (!given.ok() && !given.setVanished()) {
        return false;
    }
    held = false;
    return true;
}

int ORVSemaphoreLock::getCurrentLockCount() {
    if (semId == -1) {
        return 0;
    }
    int freeSlots = nimbal::platform::semaphoreValue(semId, kFreeSlots);
    bool gone = readFoundSetGone(freeSlots);
    for (int attempt = 0; attempt < kReattachments && gone; ++attempt) {
        if (reattach()) {
            freeSlots = nimbal::platform::semaphoreValue(semId, kFreeSlots);
            gone = readFoundSetGone(freeSlots);
        }
    }
    return freeSlots;
}
