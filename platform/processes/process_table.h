#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbal::platform {

// Ids of every process on the system, in the order /proc lists them; empty
// when /proc cannot be read.
std::vector<int> processIds();

} // namespace nimbal::platform
