#pragma once

#include <NimbalBridge/export.h>
#include <NimbalBridge/orv_lock_class.h>

// A machine-wide mutual-exclusion lock for deployment work, keyed on "/tmp"
// and `lockId` (only the id's low byte counts, so ids that agree there are
// one lock). Its set holds one semaphore, 1 while the lock is free; a holder
// that dies gives the lock back through its undo record. The set, once made,
// outlives every process. The set is public, and the user who made it may
// remove it under a holder; so a root process also holds a lock file of
// root's for the key (/run/nimbal under the system root) while it holds
// the lock, and root processes exclude each other whatever becomes of the
// set. A holder whose set vanished says so in the process log, and takes
// the token of the key's new set when it is asked to acquire again. Only
// waitUntilReleased waits for a holder; joining a set that another process
// is making waits a moment for it to be ready. The lock belongs to the
// object that took it: another object, in the same process or another,
// finds it taken, and only the holder gives it back.
class NIMBAL_EXPORT ORVSystemLevelDeploymentLock : public ORVLockClass {
public:
    explicit ORVSystemLevelDeploymentLock(int lockId);
    // Releases the lock if this object holds it.
    ~ORVSystemLevelDeploymentLock() override;

    // Takes the lock only when it is free, and never waits: false at once
    // when it is held (by any process, this one included) or its set is not
    // one of ours. True again, taking nothing more, on the holding object.
    bool AcquireLock() override;
    // Takes the lock for a moment to see whether that is possible, without
    // waiting: true when somebody else holds it. Called on the object that
    // holds it, the test succeeds in taking it and so gives it up
    // (releaseLock) and answers false: a holder must not ask it, and asks
    // isLocked2 instead.
    bool isLocked() override;
    // Gives the lock back if this object holds it; never waits.
    bool releaseLock() override;

    // True when the lock's set exists and the lock is taken (or the set is
    // not one of ours), or, asked by a root process, while a root holder has
    // its lock file; takes nothing and never waits, on any object.
    bool isLocked2();
    // Waits, without a time limit, until the lock is free: true when it was
    // free or became free, false when the set turns out not to be one of
    // ours. A root process waits for the root holders' lock file first. It
    // takes the lock for a moment and gives it back, so the lock is not held
    // afterwards, and somebody else may take it before a following
    // AcquireLock. The holder itself must not call it.
    bool waitUntilReleased();

private:
    // After a set removed under the holder: the token of the key's set again.
    NIMBAL_HIDDEN void keepSetHeld();
    // The wait on the set's token, given back at once.
    NIMBAL_HIDDEN bool waitForTheSet(int key);

    int semId = -1;
    int lockId;
    bool held = false;
};
