#pragma once

#include <NimbalBridge/export.h>

#include <string>

// Whether the user who logged in (not the effective user) belongs to an
// administrator group: gid 80, or a group named "admin", "sudo" or "wheel".
// Only the first 16 group ids of the user count. False without a login name.
NIMBAL_EXPORT bool utilIsUserAdmin();

// Whether the process's effective user id is 0.
NIMBAL_EXPORT bool utilIsUserRoot();

// The effective user's Application Support folder (~/Library/Application
// Support), made when missing. `path` is unchanged on failure.
NIMBAL_EXPORT bool utilGetUserAppDataFolder(std::string& path);
