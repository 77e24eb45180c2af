#pragma once

#include <NimbalBridge/export.h>
#include <NimbalBridge/orv_lock_class.h>

// The folder that keys a semaphore lock: 1 the console user's home folder,
// any other value "/tmp".
enum LockType : int {
    LockTypeTemporaryFolder = 0,
    LockTypeUserHome = 1,
};

// A counting lock of `slotCount` slots shared by every process that names
// the same folder and `lockId` (only the id's low byte counts). Semaphore 0
// of its set counts the free slots, semaphore 1 the attached objects; both a
// taken slot and an attachment are undone when their process exits. An
// object is attached from its construction to its destruction, and the last
// one to detach removes the set. When the set vanishes under an attached
// object (its last other user removed it in the moment this one attached),
// the object attaches once more to the key's set, made anew if need be, and
// an object that held a slot takes one there again. A set that is not one
// of ours (another user's, another shape, values out of range) is never
// used: the lock then reads as taken, nothing can be taken, and one error
// line in the process log names the key and the reason. The set is public,
// and the user who made it may remove it under its holders; so a root
// process also takes one of `slotCount` slots of a lock file of root's for
// the key (/run/nimbal under the system root) with each slot of the
// set, and never more root processes than slots hold the lock, whatever
// becomes of the set; to root the lock reads as taken while one does.
// Nothing here waits for a holder; joining a set that another process is
// making waits a moment for it to be ready.
class NIMBAL_EXPORT ORVSemaphoreLock : public ORVLockClass {
public:
    ORVSemaphoreLock(int lockId, int slotCount, LockType type);
    // Detaches. A slot of the set still held is given back only when the
    // process exits; root's slots of its lock file go now.
    ~ORVSemaphoreLock() override;

    // Takes one more slot when one is free, and never waits: false at once
    // when all are taken. Each call takes another.
    bool AcquireLock() override;
    // True when any process holds a slot, this object included; takes
    // nothing and never waits.
    bool isLocked() override;
    // Gives one slot back; never waits.
    bool releaseLock() override;

    // The number of free slots; 0 without a set, -1 when it cannot be read.
    int getCurrentLockCount();

private:
    // Attaches to the key's set again after it vanished; true when attached.
    NIMBAL_HIDDEN bool reattach();
    // Attaches, counted in, to the key's set if it passes the check; -1
    // otherwise.
    NIMBAL_HIDDEN int attachToKey();
    // Whether the attached set still passes the check.
    NIMBAL_HIDDEN bool setIsUsable();

    int semId = -1;
    int lockId;
    bool held = false;
    int slotCount;
    // Kept so that the key can be made again when the set must be found anew.
    LockType lockType;
    // The key's set failed the check; it was reported once, and the lock
    // reads as taken while it has no set.
    bool refused = false;
};
