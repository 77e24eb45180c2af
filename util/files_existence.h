#pragma once

#include "platform/sys_result.h"

#include <string>
#include <sys/stat.h>

namespace nimbal::util {

// Whether anything is at `path` once a final link is followed; a folder
// counts, so an application bundle passes.
bool somethingExistsAt(const std::string& path);

// The utilities that change the file system run as root inside users' homes,
// so they reach what they act on only through the safe walk of
// platform/safe_path.h (the root-in-a-user's-home rule), never by handing a
// path to the system: a user who swaps a folder on the way for a link to the
// system's folders makes the step fail with ENOLINK instead of turning root's
// work against those folders. Each answers as the call it stands for would.

// As lstat: the final link itself, not what it leads to (a trailing slash
// follows it, as it does for lstat).
platform::Result<struct stat> entryStatus(const std::string& path);

// As stat: a final link followed, under the same rule.
platform::Result<struct stat> itemStatus(const std::string& path);

// As rename: both folders reached safely, the entries moved with renameat.
platform::Status renameEntry(const std::string& from, const std::string& to);

} // namespace nimbal::util
