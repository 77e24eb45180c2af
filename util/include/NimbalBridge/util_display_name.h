#pragma once

#include <NimbalBridge/export.h>

#include <string>

// The user-visible form of the existing item `path`: its volume's display
// name followed by the path's components below the mount point, joined with
// "/" ("/usr/share" on an unlabelled root, "USBSTICK/Photos" for
// /media/stick/Photos). False, and `displayPath` unchanged, when nothing
// exists at `path`.
NIMBAL_EXPORT bool utilGetDisplayNameForFolderPath(const std::string& path,
                                                   std::string& displayPath);
