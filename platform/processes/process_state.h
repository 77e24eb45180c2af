#pragma once

#include <sys/types.h>

namespace nimbal::platform {

// Whether `pid` is a live process: /proc/<pid> is there and the process has
// not ended (a zombie waiting to be reaped does not count).
bool processIsRunning(pid_t pid);

} // namespace nimbal::platform
