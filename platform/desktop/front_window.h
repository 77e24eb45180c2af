#pragma once

#include <chrono>
#include <sys/types.h>

namespace nimbal::platform {

// Brings the windows of process `pid` to the front of the X display named by
// DISPLAY: asks the window manager to activate them (EWMH
// _NET_ACTIVE_WINDOW), raises them and gives the last one the input focus,
// which is all there is to it when no window manager runs.
//
// A program maps its first window a moment after it starts, so the request
// keeps looking for a shown window of the process, every 0.1 seconds, until
// `deadline`; it gives up sooner once the process has ended. False when no
// display can be reached, no window of the process was shown in time, or
// the server refused the request.
bool bringProcessWindowsToFront(pid_t pid, std::chrono::steady_clock::time_point deadline);

} // namespace nimbal::platform
