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
// the object attaches once more to the key's set, made anew if need be.
class NIMBAL_EXPORT ORVSemaphoreLock : public ORVLockClass {
public:
    ORVSemaphoreLock(int lockId, int slotCount, LockType type);
    // Detaches. A slot still held is given back only when the process exits.
    ~ORVSemaphoreLock() override;

    // Takes one more slot, without waiting; each call takes another.
    bool AcquireLock() override;
    // True when any process holds a slot.
    bool isLocked() override;
    // Gives one slot back.
    bool releaseLock() override;

    // The number of free slots; 0 without a set, -1 when it cannot be read.
    int getCurrentLockCount();

private:
    // Attaches to the key's set again after it vanished; true when attached.
    bool reattach();

    int semId = -1;
    int lockId;
    bool held = false;
    int slotCount;
    // Kept so that the key can be made again when the set must be found anew.
    LockType lockType;
};
