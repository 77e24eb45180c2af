#pragma once

#include "platform/base/sys_result.h"

#include <functional>
#include <string>

namespace nimbal::platform {

// One item met by walkTreeOnOneDevice; valid only while it is visited.
struct TreeItem {
    // The open folder that holds the item; for the root, the folder the walk
    // was started from.
    int folderFd;
    // The item's name in that folder.
    const char* name;
    // The item's whole path, for messages.
    const std::string& path;
    // On a folder's second visit: the errno that kept the walk from reading
    // all of its contents (no descriptor left, say), or 0. What lies inside
    // such a folder was not visited.
    int unreadContents = 0;
};

// Walks the tree whose root is the item `name` of the folder `folderFd` (the
// root included; a final link is the root itself, never followed) and calls
// `visit` for every item, each folder a second time after its contents.
// Symbolic links are visited and never followed, and no folder on another
// volume is entered. Folders are opened relative to their parent's
// descriptor and entered only when they are still the folder that was
// looked at, so swapping one for a link while the walk runs cannot lead it
// outside the tree. `path` names the root in the items' paths.
Status walkTreeOnOneDevice(int folderFd, const std::string& name, const std::string& path,
                           const std::function<void(const TreeItem& item)>& visit);

// The same for the tree at `root`, whose folders on the way are resolved
// with resolveParent (platform/paths/safe_path.h), so that a folder on the way
// swapped for a link cannot move the walk either. ENOENT when the walk
// cannot be started (an empty root); the resolution's failure, naming
// `root`, when the way to it is missing or unsafe.
Status walkTreeOnOneDevice(const std::string& root,
                           const std::function<void(const TreeItem& item)>& visit);

// Sets owner and group of the item itself: a symbolic link gets them, not
// what it points to. A failure names the item's path.
Status changeItemOwner(const TreeItem& item, unsigned int user, unsigned int group);

} // namespace nimbal::platform
