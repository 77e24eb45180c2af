#pragma once

#include "platform/base/sys_result.h"

#include <string>
#include <sys/stat.h>

namespace nimbal::platform {

// The file utilities run as root inside users' homes, so the ones that change
// the file system reach what they act on only through the safe walk of
// safe_path.h (the root-in-a-user's-home rule), never by handing a path to
// the system: a user who swaps a folder on the way for a link to the
// system's folders makes the step fail with ENOLINK instead of turning
// root's work against those folders. Each answers as the call it stands for
// would on an ordinary path.

// As lstat: the final link itself, not what it leads to (a trailing slash
// follows it, as it does for lstat).
Result<struct stat> entryStatus(const std::string& path);

// As stat: a final link followed, under the same rule.
Result<struct stat> itemStatus(const std::string& path);

// As rename: both folders reached safely, the entries moved with renameat.
Status renameEntry(const std::string& from, const std::string& to);

// As unlink: the entry goes, a link as the link, unless it is a folder
// (EISDIR), whatever stood there when the caller looked.
Status removeNonFolder(const std::string& path);

} // namespace nimbal::platform
