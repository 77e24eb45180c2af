#pragma once

#include "platform/base/sys_result.h"

#include <string>

namespace nimbal::locks {

// The lock classes refuse a set that fails the platform's check and say so
// in one error line. The process log sits above this folder, so it hands us
// the function that writes such a line; without one, refusals go unwritten.
using ErrorLineSink = void (*)(const std::string& line);

void setRefusedSetSink(ErrorLineSink sink);

// "Semaphore set 0x0000abcd refused: made by user 1001", to the sink.
void reportRefusedSet(int key, const platform::Status& fault);

// "Semaphore set 0x0000abcd was removed while this process held the lock;
// <what>": a holder that finds its set gone says so.
void reportRemovedSet(int key, const std::string& what);

// "Root lock file <path> unusable: <reason>": a root process that cannot
// have the lock file it takes beside a set (root_lock_slots.h).
void reportRootLockFault(const std::string& path, const platform::Status& fault);

} // namespace nimbal::locks
