#pragma once

#include <NimbalBridge/export.h>

#include <string>

// Home folder of the user at the console, looked up with that user's identity
// when the process runs as someone else. Always true; `path` is replaced by
// an absolute path without a trailing slash.
NIMBAL_EXPORT bool utilGetUserFolderPath(std::string& path);

// Home folder of the process's current effective user. Always true.
NIMBAL_EXPORT bool util_getUserFolderPath(std::string& path);
