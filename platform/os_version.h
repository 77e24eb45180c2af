#pragma once

namespace nimbal::platform {

// The three numbers of the running kernel's release (6.1.0-27-amd64 gives
// 6, 1 and 0). False when the release text does not start with them.
bool operatingSystemVersion(long& major, long& minor, long& patch);

// The kernel thread id of the calling thread.
long currentThreadId();

} // namespace nimbal::platform
