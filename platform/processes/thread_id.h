#pragma once

namespace nimbal::platform {

// The kernel thread id of the calling thread.
long currentThreadId();

} // namespace nimbal::platform
