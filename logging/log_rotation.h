#pragma once

#include <string>

namespace zuda::detail {

// The time-stamped name in the log's open folder `folder` that a segment of
// the log at `path` gets now; false when something is at that name already
// (a segment made earlier in the same second, say).
bool freeSegmentName(int folder, const std::string& path, std::string& segment);

} // namespace zuda::detail
