#pragma once

#include "platform/base/sys_result.h"
#include "platform/base/unique_fd.h"

#include <string>

namespace zuda::detail {

// Creates `home`/Library and `home`/Library/Logs with mode 0700 where they
// are missing, and opens the Logs folder (O_PATH). Neither is ever reached
// through a symbolic link: each folder is made and opened relative to the
// one above it, and a link in the place of either makes the call fail. A
// folder that root makes in a user's home is handed to the owner of that
// home. The descriptor is the folder that was checked, whatever its name
// stands for later.
nimbal::platform::Result<nimbal::platform::UniqueFd> makeLogsFolder(const std::string& home);

// The console user's logs folder, as getTempPath finds and makes it: its
// path in `logsFolder` (untouched on failure) and the open folder.
nimbal::platform::Result<nimbal::platform::UniqueFd> openLogsFolder(std::string& logsFolder);

} // namespace zuda::detail
