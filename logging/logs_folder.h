#pragma once

#include <string>

namespace zuda::detail {

// Creates `home`/Library and `home`/Library/Logs with mode 0700 where they
// are missing. Neither is ever reached through a symbolic link: each folder
// is made and opened relative to the one above it, and a link in the place
// of either makes the call fail. A folder that root makes in a user's home
// is handed to the owner of that home. True when both folders are there.
bool makeLogsFolder(const std::string& home);

} // namespace zuda::detail
