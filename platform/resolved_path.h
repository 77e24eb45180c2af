#pragma once

#include "platform/sys_result.h"

#include <string>

namespace nimbal::platform {

// The absolute path of the existing item `path` with every symbolic link,
// "." and ".." resolved (realpath), or the errno of the failure.
Result<std::string> resolvedPath(const std::string& path);

} // namespace nimbal::platform
