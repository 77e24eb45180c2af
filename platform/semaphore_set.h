#pragma once

#include "platform/sys_result.h"

#include <string>

namespace nimbal::platform {

// Thin, typed access to System V semaphore sets, shared by the log file's
// lock and the inter-process flags. Every call retries on EINTR except an
// interruptible wait, whose interruption is the caller's to judge.

// ftok of `path` and `projectId` (only its low byte counts); -1 on failure.
int makeSemaphoreKey(const std::string& path, int projectId);

struct SemaphoreStep {
    unsigned short index;
    short delta;
    bool undo;
    bool noWait;
    bool interruptible = false;
};

// Result of one operation: ok, or the errno that made it fail;
// setVanished() tells a set removed under us from other failures.
using SemaphoreResult = Status;

// Finds the set of `key`, or creates it with 0666 and `count` semaphores.
// Only the process whose exclusive creation succeeded raises semaphore
// `initialIndex` by `initialValue` (0 to 32767); the raise also stamps the
// set's last-operation time, which is how a process that merely attached
// knows the set is ready. An attacher waits briefly for that stamp instead of
// using a half-made set. Returns the identifier, or -1.
int attachOrCreateSemaphoreSet(int key, int count, unsigned short initialIndex,
                               int initialValue = 1);

// Finds the set of `key` with at least `count` semaphores without creating
// it, waiting briefly for a half-made one as above. -1 when there is none, or
// only one whose creator never finished it.
int findSemaphoreSet(int key, int count);

SemaphoreResult operateSemaphore(int semId, SemaphoreStep step);

// Value of one semaphore, or -1 when it cannot be read.
int semaphoreValue(int semId, unsigned short index);

bool removeSemaphoreSet(int semId);

} // namespace nimbal::platform
