#pragma once

#include "platform/base/sys_result.h"

#include <string>

namespace nimbal::platform {

// The absolute path of the existing item `path` with every symbolic link,
// "." and ".." resolved, as realpath gives it, or the errno of the failure.
// The item is reached by the safe walk (safe_path.h), so a link that root
// may not follow fails the lookup with ENOLINK; its path is then what the
// system says of the item the walk reached.
Result<std::string> resolvedPath(const std::string& path);

} // namespace nimbal::platform
