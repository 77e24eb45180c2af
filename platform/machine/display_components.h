#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbal::platform {

// The user-visible names of the levels of the existing item `path`, from
// its volume down: the volume's display name, then each component of the
// item's resolved path below the mount point. Nothing when no item is there.
std::optional<std::vector<std::string>> displayComponents(const std::string& path);

} // namespace nimbal::platform
