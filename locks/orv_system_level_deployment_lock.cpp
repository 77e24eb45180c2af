#include <NimbalBridge/orv_system_level_deployment_lock.h>

#include "locks/refused_set_report.h"
#include "locks/root_lock_slots.h"
#include "platform/ipc/semaphore_set.h"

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

// Root installers exclude each other through root's lock file of the key
// (root_lock_slots.h) as well as through the set, which is public.
std::string rootFileOf(int key) {
    return nimbal::locks::rootLockFileName("deployment-lock", key);
}

// The set is looked at all the same, so that one rewritten by hand is
// reported whoever holds the lock.
bool takeRootSlot(const void* owner, int key) {
    if (!nimbal::locks::takesRootLockFiles()) {
        return true;
    }
    const nimbal::platform::Status taken = nimbal::locks::takeRootSlot(owner, rootFileOf(key), 1);
    if (taken.error == EAGAIN) {
        const int found = nimbal::platform::findSemaphoreSet(key, kSemaphores);
        if (found != -1) {
            (void)isUsable(found, key);
        }
    }
    return taken.ok();
}

// Whether a root holder (this object or another) has the lock file's slot.
bool rootHolderHolds(const void* owner, int key) {
    return nimbal::locks::takesRootLockFiles() &&
           (nimbal::locks::rootSlotsHeldBy(owner) > 0 ||
            nimbal::locks::rootSlotsHeldByOthers(owner, rootFileOf(key), 1));
}

const char* whatTheRemovalLeft() {
    return nimbal::locks::takesRootLockFiles()
               ? "root holders stayed excluded by root's lock file"
               : "processes that are not root could take the lock meanwhile";
}

} // namespace

ORVSystemLevelDeploymentLock::ORVSystemLevelDeploymentLock(int id) : lockId(id) {}

ORVSystemLevelDeploymentLock::~ORVSystemLevelDeploymentLock() {
    ORVSystemLevelDeploymentLock::releaseLock();
    nimbal::locks::forgetRootSlots(this);
}

bool ORVSystemLevelDeploymentLock::AcquireLock() {
    if (held) {
        keepSetHeld();
        return true;
    }
    const int key = keyOf(lockId);
    // The file first: a root holder whose set went still holds it.
    if (key == -1 || !takeRootSlot(this, key)) {
        return false;
    }
    // Only the process that creates the set makes the lock free; one that
    // finds it half-made waits for that, so two first users cannot both free
    // it and so undo a take made in between.
    semId = nimbal::platform::attachOrCreateSemaphoreSet(key, kSemaphores, kToken);
    if (semId == -1 || !isUsable(semId, key)) {
        semId = -1;
        nimbal::locks::giveBackRootSlot(this);
        return false;
    }
    if (!operateSemaphore(semId, {kToken, -1, true, true}).ok()) {
        nimbal::locks::giveBackRootSlot(this);
        return false;
    }
    if (!tookTheOnlyToken(semId, key)) {
        operateSemaphore(semId, {kToken, 1, true, true});
        semId = -1;
        nimbal::locks::giveBackRootSlot(this);
        return false;
    }
    held = true;
    return true;
}

// A holder whose set was removed says so and holds the token of the key's
// set again, made anew if need be, so that peers see the lock taken still.
void ORVSystemLevelDeploymentLock::keepSetHeld() {
    if (nimbal::platform::semaphoreValue(semId, kToken) != -1 ||
        !nimbal::platform::SemaphoreResult{errno}.setVanished()) {
        return;
    }
    const int key = keyOf(lockId);
    const int renewed = nimbal::platform::attachOrCreateSemaphoreSet(key, kSemaphores, kToken);
    bool retaken = renewed != -1 && isUsable(renewed, key) &&
                   operateSemaphore(renewed, {kToken, -1, true, true}).ok();
    if (retaken && !tookTheOnlyToken(renewed, key)) {
        operateSemaphore(renewed, {kToken, 1, true, true});
        retaken = false;
    }
    std::string what = whatTheRemovalLeft();
    if (retaken) {
        semId = renewed;
        what += "; its new set shows the lock taken again";
    } else {
        what += "; the token of its new set could not be taken";
    }
    nimbal::locks::reportRemovedSet(key, what);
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
    const auto given = operateSemaphore(semId, {kToken, 1, true, true});
    if (!given.ok() && !given.setVanished()) {
        return false;
    }
    // A token of a vanished set went with it: nothing is held any more.
    if (given.setVanished()) {
        nimbal::locks::reportRemovedSet(keyOf(lockId), whatTheRemovalLeft());
    }
    nimbal::locks::giveBackRootSlot(this);
    semId = -1;
    held = false;
    return true;
}

bool ORVSystemLevelDeploymentLock::isLocked2() {
    const int key = keyOf(lockId);
    if (key == -1) {
        return false;
    }
    if (rootHolderHolds(this, key)) {
        return true;
    }
    const int found = nimbal::platform::findSemaphoreSet(key, kSemaphores);
    if (found == -1) {
        return false;
    }
    return !isUsable(found, key) || nimbal::platform::semaphoreValue(found, kToken) == 0;
}

bool ORVSystemLevelDeploymentLock::waitUntilReleased() {
    const int key = keyOf(lockId);
    if (key == -1) {
        return true;
    }
    // A root waiter first waits for the root holders, whose set may be gone.
    if (nimbal::locks::takesRootLockFiles() &&
        !nimbal::locks::waitForRootSlot(this, rootFileOf(key)).ok()) {
        return false;
    }
    const bool released = waitForTheSet(key);
    nimbal::locks::giveBackRootSlot(this);
    return released;
}

bool ORVSystemLevelDeploymentLock::waitForTheSet(int key) {
    const int found = nimbal::platform::findSemaphoreSet(key, kSemaphores);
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
