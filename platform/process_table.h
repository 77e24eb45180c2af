#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbal::platform {

// Ids of every process on the system, in the order /proc lists them; empty
// when /proc cannot be read.
std::vector<int> processIds();

// The path of the executable that `pid` runs (the target of /proc/<pid>/exe);
// nothing when it may not be read: the process is gone, or belongs to
// another user and this one may not look at it.
std::optional<std::string> processExecutablePath(int pid);

} // namespace nimbal::platform
