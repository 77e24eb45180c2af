#include <NimbalBridge/orv_semaphore_lock.h>
#include <NimbalBridge/util_user_folder.h>

#include "locks/reattaching_operation.h"
#include "locks/refused_set_report.h"
#include "locks/root_lock_slots.h"
#include "platform/ipc/semaphore_set.h"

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

// Root holders take a slot of root's lock file of the key as well as one
// of the set (root_lock_slots.h): the set is public.
std::string rootFileOf(int key) {
    return nimbal::locks::rootLockFileName("semaphore-lock", key);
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
    // there, it holds no slot of the set any more, and says so. A root
    // holder keeps its slot of root's lock file until it releases.
    semId = attachToKey();
    if (held && (semId == -1 || !operateSemaphore(semId, {kFreeSlots, -1, true, true}).ok())) {
        held = false;
        nimbal::locks::reportRemovedSet(
            keyOf(lockId, lockType),
            nimbal::locks::takesRootLockFiles()
                ? "no slot of the key's new set could be taken again; root holders stay "
                  "excluded by root's lock file"
                : "no slot of the key's new set could be taken again");
    }
    return semId != -1;
}

ORVSemaphoreLock::~ORVSemaphoreLock() {
    // Slots still held stay held until the process exits, as in the set.
    nimbal::locks::forgetRootSlots(this);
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
    const int key = keyOf(lockId, lockType);
    if (semId == -1 || !passesCheck(semId, key, slotCount, refused)) {
        return false;
    }
    const bool asRoot = nimbal::locks::takesRootLockFiles();
    if (asRoot && !nimbal::locks::takeRootSlot(this, rootFileOf(key), slotCount).ok()) {
        return false;
    }
    const nimbal::platform::SemaphoreStep take{kFreeSlots, -1, true, true};
    const auto taken = nimbal::locks::operateReattaching(semId, take, kReattachments,
                                                         [this] { return reattach(); });
    if (!taken.ok()) {
        if (asRoot) {
            nimbal::locks::giveBackRootSlot(this);
        }
        return false;
    }
    held = true;
    return true;
}

bool ORVSemaphoreLock::isLocked() {
    if (nimbal::locks::takesRootLockFiles() &&
        (nimbal::locks::rootSlotsHeldBy(this) > 0 ||
         nimbal::locks::rootSlotsHeldByOthers(this, rootFileOf(keyOf(lockId, lockType)),
                                              slotCount))) {
        return true;
    }
    if (semId == -1) {
        return refused;
    }
    return getCurrentLockCount() < slotCount;
}

bool ORVSemaphoreLock::releaseLock() {
    // A slot of root's lock file goes back with each release, also when
    // the set's slot went with a removed set.
    if (!held) {
        nimbal::locks::giveBackRootSlot(this);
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
    nimbal::locks::giveBackRootSlot(this);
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
