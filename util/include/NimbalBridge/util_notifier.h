#pragma once

#include <NimbalBridge/export.h>

// Shuts down every running instance of the suite's update notifier, "KVN
// Updates Notifier". It asks them to quit with the termination notification
// and waits up to 30 seconds for them to let go of the notifier lock; then it
// kills every process whose executable path names the notifier and waits up
// to 2 seconds more. True when no instance holds the lock at the end; true at
// once, with nothing posted, when none held it to begin with.
NIMBAL_EXPORT bool utilCloseAllNotificationWorkflows();
