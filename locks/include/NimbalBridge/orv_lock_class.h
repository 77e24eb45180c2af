#pragma once

#include <NimbalBridge/export.h>

// What every named inter-process lock offers: a take that never waits, a
// test that any process can run, and a release. None of the three waits for
// another holder; a caller that must wait tries again (the nimbal tool's
// `lock run --wait` does). Each class says what its test does.
class NIMBAL_EXPORT ORVLockClass {
public:
    ORVLockClass() = default;
    ORVLockClass(const ORVLockClass&) = delete;
    ORVLockClass& operator=(const ORVLockClass&) = delete;
    virtual ~ORVLockClass();

    // True when this object now holds the lock. Takes it only when it is
    // free: false at once, without waiting, when somebody holds it.
    virtual bool AcquireLock() = 0;
    // True when somebody holds the lock. Never waits; see the class for
    // whether it takes the lock for a moment to find out.
    virtual bool isLocked() = 0;
    // True when this object holds nothing afterwards. Never waits.
    virtual bool releaseLock() = 0;

    // Kept for the interface; it opens nothing and answers false.
    bool open();
};
