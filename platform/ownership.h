#pragma once

#include "platform/sys_result.h"

#include <functional>
#include <string>

namespace nimbal::platform {

// One item met by walkTreeOnOneDevice; valid only while it is visited.
struct TreeItem {
    // The open folder that holds the item, or AT_FDCWD for the root.
    int folderFd;
    // The item's name in that folder (for the root, the root's path).
    const char* name;
    // The item's whole path, for messages.
    const std::string& path;
};

// Walks the tree at `root` (the root included) and calls `visit` for every
// item, each folder a second time after its contents. Symbolic links are
// visited and never followed, and no folder on another volume is entered.
// Folders are opened relative to their parent's descriptor and entered only
// when they are still the folder that was looked at, so swapping one for a
// link while the walk runs cannot lead it outside the tree. ENOENT when the
// walk cannot be started (an empty root).
Status walkTreeOnOneDevice(const std::string& root,
                           const std::function<void(const TreeItem& item)>& visit);

// Sets owner and group of the item itself: a symbolic link gets them, not
// what it points to. A failure names the item's path.
Status changeItemOwner(const TreeItem& item, unsigned int user, unsigned int group);

} // namespace nimbal::platform
