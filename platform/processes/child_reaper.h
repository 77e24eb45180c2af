#pragma once

#include <sys/types.h>

namespace nimbal::platform {

// Collects the exit status of our child `pid` once it ends, so that it leaves
// no zombie behind. The host's own children are never touched, and no signal
// handler is installed: SIGCHLD belongs to the host.
void reapWhenExited(pid_t pid);

} // namespace nimbal::platform
