#pragma once

#include "platform/base/sys_result.h"

#include <string>

namespace nimbal::platform {

// Removes what stands at `path`: a file, a symbolic link (never what it points
// to) or a folder with everything below it. The folder holding it is reached
// by the safe walk of safe_path.h, so a folder on the way that a user swapped
// for a link to someone else's folder fails the call (ENOLINK) rather than
// redirecting it. The walk inside runs relative to open folder descriptors and never follows a link
// inside the tree, so a folder swapped for a link while it runs cannot lead it outside. Items that
// cannot be removed are left in place and the walk goes on with the rest; the failure then names
// the first of them.
Status removeItem(const std::string& path);

// The same for the entry `name` of the open folder `folder` (O_PATH will
// do), which must name an entry ("." and ".." do not); `path` names it in
// the failure.
Status removeItemAt(int folder, const std::string& name, const std::string& path);

// Removes the empty folder at `path`, or the symbolic link standing there,
// reaching its folder as removeItem does. Never removes anything a folder holds, even one filled
// meanwhile. A failure names `path`.
Status removeEmptyFolder(const std::string& path);

// True when the folder at `path` (a final link followed, as resolveItem
// follows it) lists at least one entry besides . and ..; false also when it
// cannot be reached or listed.
bool folderHasEntries(const std::string& path);

namespace test_seam {
// Calls `hook` with the path of each folder inside a tree that removeItem
// has looked at and is about to open, so that a test can swap the folder for
// a link at that very moment. Null turns it off. Not exported.
using FolderHook = void (*)(const std::string& path);
void beforeOpeningFolder(FolderHook hook);
} // namespace test_seam

} // namespace nimbal::platform
