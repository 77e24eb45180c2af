#pragma once

#include <NimbalBridge/export.h>

// What every named inter-process lock offers: a take that never waits, a
// test that any process can run, and a release.
class NIMBAL_EXPORT ORVLockClass {
public:
    ORVLockClass() = default;
    ORVLockClass(const ORVLockClass&) = delete;
    ORVLockClass& operator=(const ORVLockClass&) = delete;
    virtual ~ORVLockClass();

    // True when this object now holds the lock, without waiting.
    virtual bool AcquireLock() = 0;
    // True when somebody holds the lock.
    virtual bool isLocked() = 0;
    // True when this object holds nothing afterwards.
    virtual bool releaseLock() = 0;

    // Kept for the interface; it opens nothing and answers false.
    bool open();
};
