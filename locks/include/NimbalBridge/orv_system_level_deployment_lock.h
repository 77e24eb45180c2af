#pragma once

#include <NimbalBridge/export.h>
#include <NimbalBridge/orv_lock_class.h>

// A machine-wide mutual-exclusion lock for deployment work, keyed on "/tmp"
// and `lockId` (only the id's low byte counts, so ids that agree there are
// one lock). Its set holds one semaphore, 1 while the lock is free; a holder
// that dies gives the lock back through its undo record. The set, once made,
// outlives every process.
class NIMBAL_EXPORT ORVSystemLevelDeploymentLock : public ORVLockClass {
public:
    explicit ORVSystemLevelDeploymentLock(int lockId);
    // Releases the lock if this object holds it.
    ~ORVSystemLevelDeploymentLock() override;

    bool AcquireLock() override;
    // Takes the lock for a moment to see whether that is possible: true when
    // somebody else holds it. On the object that holds it, the test gives it
    // up and answers false.
    bool isLocked() override;
    bool releaseLock() override;

    // True when the lock's set exists and the lock is taken; takes nothing.
    bool isLocked2();
    // Waits, without a time limit, until the lock is free: true when it was
    // free or became free. The holder itself must not call it.
    bool waitUntilReleased();

private:
    int semId = -1;
    int lockId;
    bool held = false;
};
