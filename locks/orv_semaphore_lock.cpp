#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/util_user_folder.h>

#include "locks/reattaching_operation.h"
#include "locks/refused_set_report.h"
#include "platform/semaphore_set.h"

#include <cerrno>
#include <string>

namespace {

using nimbal::platform::operateSemaphore;

constexpr int kSemaphores = 2;
constexpr unsigned short kFreeSlots = 0;
constexpr unsigned short kAttachments = 1;
// The largest value a semaphore may hold (SEMVMX): any number of attachments.
constexpr int kLargestValue = 32767;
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

int keyOf(int lockId, LockType type) {
    const std::string folder = keyFolderOf(type);
    return folder.empty() ? -1 : nimbal::platform::makeSemaphoreKey(folder, lockId);
}

// No more slots free than the lock has.
nimbal::platform::SetShape shapeOf(int slotCount) {
    return {kSemaphores, {slotCount, kLargestValue}};
}

// Whether the set may be read as our lock; the first refusal of an object is
// reported, and `refused` remembers it. A set that vanished passes: the
// operation that follows finds it gone and attaches anew.
bool passesCheck(int semId, int key, int slotCount, bool& refused) {
    const nimbal::platform::Status fault =
        nimbal::platform::checkSemaphoreSet(semId, shapeOf(slotCount));
    if (fault.setVanished()) {
        return true;
    }
    if (!fault.ok() && !refused) {
        nimbal::locks::reportRefusedSet(key, fault);
    }
    refused = refused || !fault.ok();
    return fault.ok();
}

// True when `value`, just read from a set, failed because the set is gone.
bool readFoundSetGone(int value) {
    return value == -1 && nimbal::platform::SemaphoreResult{errno}.setVanished();
}

} // namespace

ORVSemaphoreLock::ORVSemaphoreLock(int id, int slots, LockType type)
    : lockId(id), slotCount(slots), lockType(type) {
    semId = attachToKey();
}

// Attaches to the set of `key`, creating it with `slotCount` free slots, and
// counts this object in; a set that fails the check is left as it is. The
// last user of a set may remove it in the moment between our finding it and
// counting ourselves in; we then make it anew once.
int ORVSemaphoreLock::attachToKey() {
    const int key = keyOf(lockId, lockType);
    if (key == -1) {
        return -1;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int found =
            nimbal::platform::attachOrCreateSemaphoreSet(key, kSemaphores, kFreeSlots, slotCount);
        if (found == -1 || !passesCheck(found, key, slotCount, refused)) {
            return -1;
        }
        const auto counted = operateSemaphore(found, {kAttachments, 1, true, false});
        if (counted.ok()) {
            return found;
        }
        if (!counted.setVanished()) {
            return -1;
        }
    }
    return -1;
}

bool ORVSemaphoreLock::setIsUsable() {
    return passesCheck(semId, keyOf(lockId, lockType), slotCount, refused);
}

bool ORVSemaphoreLock::reattach() {
    // Slots held in the vanished set went with it. A holder takes one in the
    // new set, so that others see the lock held still; when none is free
    // there, it holds nothing any more, and says so.
    semId = attachToKey();
    if (held && (semId == -1 || !operateSemaphore(semId, {kFreeSlots, -1, true, true}).ok())) {
        held = false;
        nimbal::locks::reportRefusedSet(
            keyOf(lockId, lockType),
            nimbal::platform::Status{EIDRM, "the set holding our slot was removed, and no "
                                            "slot of the key's set could be taken again"});
    }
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
    if (semId == -1 || !setIsUsable()) {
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
        return refused;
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
        return refused ? -1 : 0;
    }
    if (!setIsUsable()) {
        return -1;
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
