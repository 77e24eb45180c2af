#pragma once

#include "platform/base/sys_result.h"

#include <cstddef>
#include <string>

namespace nimbal::platform {

// The text of a machine-wide settings file that only the administrator can
// have written: a regular file, reached without a link as its last step,
// owned by root and writable by nobody else. ENOENT when there is none,
// EPERM when it is not such a file, EFBIG beyond `limit` bytes.
Result<std::string> readMachineSettings(const std::string& path, std::size_t limit);

} // namespace nimbal::platform
