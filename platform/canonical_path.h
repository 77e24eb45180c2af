#pragma once

#include <optional>
#include <string>

namespace nimbal::platform {

// The absolute path, free of links, "." and "..", of the item at `path`;
// nothing, with the reason in `error`, when it cannot be resolved.
std::optional<std::string> canonicalPath(const std::string& path, int& error);

} // namespace nimbal::platform
