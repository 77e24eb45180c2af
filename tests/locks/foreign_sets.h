#pragma once

namespace nimbal::test {

// What another local user can do to the sets of our locks, done by a real
// process of `uid` (root only) that exits afterwards. Every set is public
// (0666), so any user may write its values, and any user may make a set of
// any shape first on a key nobody made yet.

// Makes the set of (path, projectId) exclusively, with `semaphores`
// semaphores and `mode`, and raises semaphore 0 by `firstValue`, which
// stamps the set as ready. True when the set was made.
bool makeSetAs(int uid, const char* path, int projectId, int semaphores, int mode, int firstValue);

// Sets semaphore `index` of the set of (path, projectId) to `value` with
// SETVAL. True when it was set.
bool setValueAs(int uid, const char* path, int projectId, int index, int value);

// Removes the set of (path, projectId) with IPC_RMID, which its creator and
// its owner may always do. True when it was removed.
bool removeSetAs(int uid, const char* path, int projectId);

} // namespace nimbal::test
