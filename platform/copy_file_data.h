#pragma once

#include "platform/sys_result.h"

#include <string>

namespace nimbal::platform {

// Copies the regular file at `source` (a final link followed) to a new file at
// `target`: its bytes, through the kernel's copy offload where the file
// systems allow it, and its read, write and execute bits (never set-id bits,
// which would hand the copier's rights to whoever wrote the source). Nothing
// that stands at `target` is ever replaced or followed. On failure no partial
// file is left behind.
Status copyFileToNewPath(const std::string& source, const std::string& target);

// The failure of a copy whose source is not a regular file, which no errno
// value names.
constexpr int kNotARegularFile = -1;

// A failed copy as messages tell it: "<strerror text> (errno <number>)", or
// "not a regular file".
std::string describeCopyFailure(const Status& failure);

// True when the item at `target` itself (a final link not followed) is the
// file that `source` names (a final link followed).
bool isSameFile(const std::string& source, const std::string& target);

} // namespace nimbal::platform
