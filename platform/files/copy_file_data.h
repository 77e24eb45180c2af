#pragma once

#include "platform/base/sys_result.h"
#include "platform/base/unique_fd.h"

#include <string>

namespace nimbal::platform {

// Copies the regular file at `source` (a final link followed) to a new file at
// `target`: its bytes, through the kernel's copy offload where the file
// systems allow it, and its read, write and execute bits (never set-id bits,
// which would hand the copier's rights to whoever wrote the source). Nothing
// that stands at `target` is ever replaced or followed. On failure no partial
// file is left behind.
Status copyFileToNewPath(const std::string& source, const std::string& target);

// The regular file at `source`, opened for reading. Its path is resolved with
// resolveItem (platform/paths/safe_path.h), a final link followed only under that
// rule, and the item it reaches is opened itself, through /proc/self/fd, so
// that nothing swapped in on the way is read; without /proc nothing can be
// opened. An item that is not a regular file is refused before it is opened.
Result<UniqueFd> openFileToCopy(const std::string& source);

// Copies the open regular file `source` to a new file `name` in the folder
// `folderFd` (an O_PATH descriptor will do), as copyFileToNewPath does: never
// replacing or following what stands there, leaving no partial file.
Status copyFileToNewItem(int source, int folderFd, const std::string& name);

// The failure of a copy whose source is not a regular file, which no errno
// value names.
constexpr int kNotARegularFile = -1;

// A failed copy as messages tell it: "<strerror text> (errno <number>)", or
// "not a regular file".
std::string describeCopyFailure(const Status& failure);

// True when the item `name` of the folder `folderFd` itself (a final link
// not followed) is the file open as `source`.
bool isSameFile(int source, int folderFd, const std::string& name);

} // namespace nimbal::platform
