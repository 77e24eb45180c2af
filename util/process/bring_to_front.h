#pragma once

#include "platform/processes/process_spawn.h"

#include <chrono>
#include <string>
#include <sys/types.h>

namespace nimbal::util {

// Waits for the new process `pid`, started from `path`, to come up, and
// brings it to the front, within 10 seconds; logs how that went. The result
// of the launch does not depend on it.
void bringProcessToFront(pid_t pid, const std::string& path);

// Brings the new `child` to the front from a thread of its own, within the
// same 10 seconds, and returns at once; logs nothing. The thread holds the
// child until it is done and then leaves it to the reaper, as does a failure
// to start the thread.
void activateInBackground(platform::SpawnedChild child);

namespace test_seam {
// Replaces the 10 seconds that both bring-to-front forms allow, until
// resetBringToFrontDeadline(). For tests only; not exported.
void setBringToFrontDeadline(std::chrono::milliseconds allowed);
void resetBringToFrontDeadline();
} // namespace test_seam

} // namespace nimbal::util
