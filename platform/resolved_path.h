#pragma once

#include <optional>
#include <string>

namespace nimbal::platform {

// The absolute path of the existing item `path` with every symbolic link,
// "." and ".." resolved (realpath). On failure `error` holds the errno.
std::optional<std::string> resolvedPath(const std::string& path, int& error);

} // namespace nimbal::platform
