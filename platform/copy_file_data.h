#pragma once

#include <string>

namespace nimbal::platform {

// Copies the regular file at `source` (a final link followed) to a new file at
// `target`: its bytes, through the kernel's copy offload where the file
// systems allow it, and its read, write and execute bits (never set-id bits,
// which would hand the copier's rights to whoever wrote the source). Nothing
// that stands at `target` is ever replaced or followed. On failure `error`
// describes it and no partial file is left behind.
bool copyFileToNewPath(const std::string& source, const std::string& target, std::string& error);

// True when the item at `target` itself (a final link not followed) is the
// file that `source` names (a final link followed).
bool isSameFile(const std::string& source, const std::string& target);

} // namespace nimbal::platform
