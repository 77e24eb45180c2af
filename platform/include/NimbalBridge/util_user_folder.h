#pragma once

#include <NimbalBridge/export.h>

#include <string>

// Home folder of the user at the console, looked up with that user's identity
// when the process runs as someone else. Always true; `path` is replaced by
// an absolute path without a trailing slash. The switch of identity is the
// whole process's: it waits while another thread of the library works with
// another user's file rights, and none starts to while it lasts. A thread
// that works with another user's file rights itself gets the effective
// user's folder, as when the switch is refused.
NIMBAL_EXPORT bool utilGetUserFolderPath(std::string& path);

// Home folder of the process's current effective user. Always true.
NIMBAL_EXPORT bool util_getUserFolderPath(std::string& path);
