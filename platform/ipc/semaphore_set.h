#pragma once

#include "platform/base/sys_result.h"

#include <array>
#include <chrono>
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
    // A wait that has not succeeded within this time fails with EAGAIN;
    // zero waits as long as it takes. Interruptions do not extend it.
    std::chrono::milliseconds limit{0};
    // For the take (-1) of a binary token: it succeeds only if it leaves the
    // token at 0, in the same atomic operation. A token raised above 1 by
    // hand, which would let several takers in at once, fails the take at
    // once with EAGAIN instead.
    bool sole = false;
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

// What a set of one of our locks looks like. Every peer makes its sets as
// root or as the console user, with mode 0666 and exactly this many
// semaphores, and no value of ours ever leaves its range.
struct SetShape {
    int semaphores;
    // The largest value each semaphore may hold, by index.
    std::array<int, 2> largest;
    // The index of a binary token that is 0 only while its taker holds it,
    // or -1. Its taker made the last operation on it, and a taker that
    // exits gives it back, so a 0 left by a process that no longer runs was
    // set by hand.
    int heldToken = -1;
};

// The binary locks of the log (the file-operation flag and the log file's
// lock): an attachment count at 0 and a token at 1 that its taker holds at 0.
constexpr SetShape kBinaryLockShape{2, {32767, 1}, 1};

// Whether the set may be used: it was made and is owned by root, the console
// user or the effective user, has the shape and the mode of ours and values
// in range. Anything else is another user's or another program's set, or one
// somebody rewrote, and tells nothing about our lock. A failure's error says
// what kind of fault it is (EPERM another owner, EPROTO another shape or
// mode, ERANGE a value out of range, EOWNERDEAD a token held by no running
// process, or why the set could not be read) and its `path` says in words
// what is wrong, for a message: "made by user 1001".
Status checkSemaphoreSet(int semId, const SetShape& expected);

// "0x0000abcd": a key as messages name it.
std::string describeSemaphoreKey(int key);

} // namespace nimbal::platform
