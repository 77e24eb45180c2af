#pragma once

#include <string_view>

namespace nimbal::platform {

// True when the property list in `content`, XML or binary ("bplist00"), nests
// arrays, sets and dictionaries at most `limit` deep (a top-level dictionary
// is depth 1). Only the structure is followed, without building the list and
// without recursion, so any input is safe to give. Content whose structure
// cannot be followed exactly as libplist would follow it is refused.
bool plistNestingWithin(std::string_view content, int limit);

} // namespace nimbal::platform
