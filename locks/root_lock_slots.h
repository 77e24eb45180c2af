#pragma once

#include "platform/base/sys_result.h"

#include <string>

namespace nimbal::locks {

// A lock's System V set is public (0666): any user may take its tokens, and
// the user who made it may remove it at any moment. So a root process also
// takes a slot of a lock file of root's (platform/ipc/root_lock_file.h) for the
// same lock: before the set's token or slot, given back after it, and kept
// while it holds the lock, whatever becomes of the set. Root holders then
// exclude each other through the file alone; peers that are not root go on
// using the set alone, which the root holder takes as well.
//
// The exported lock classes keep the layout their hosts were built with,
// so what an object holds of its file lives here, under the object's
// address, from its first take to its destruction.

// Whether this process takes root's lock files: its effective user is root.
bool takesRootLockFiles();

// The name of a lock's file: its kind and its set's key,
// "deployment-lock-0x0000abcd".
std::string rootLockFileName(const char* kind, int key);

// One more of the `count` slots of the file `name` for `owner`, without
// waiting: ok, EAGAIN when every slot is held (by others or by `owner`
// already), or why the file could not be had, which is said once per file
// in the process's log.
platform::Status takeRootSlot(const void* owner, const std::string& name, int count);

// Slot 0 of the file, waiting as long as it takes.
platform::Status waitForRootSlot(const void* owner, const std::string& name);

// Gives back the slot `owner` took last; false when it held none.
bool giveBackRootSlot(const void* owner);

// How many slots `owner` holds.
int rootSlotsHeldBy(const void* owner);

// Whether somebody other than `owner` holds one of the `count` slots of the
// file. Makes nothing: a file that does not exist is held by nobody.
bool rootSlotsHeldByOthers(const void* owner, const std::string& name, int count);

// The owner goes, and with it what it holds of the file. A slot of the set
// that it did not release stays taken until the process exits, so root
// peers still find the lock taken while the set lasts; a holder that is
// gone excludes nobody once its set is removed.
void forgetRootSlots(const void* owner);

} // namespace nimbal::locks
