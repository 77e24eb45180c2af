#pragma once

#include "platform/base/sys_result.h"

#include <string>

namespace nimbal::platform {

// The machine-wide folders that install locations start from. They all lie
// under the system root.
enum class WellKnownFolder {
    SystemDiskApplicationSupport, // /Library/Application Support
    LocalApplicationSupport,      // /Library/Application Support
    LocalApplications,            // /Applications
    LocalUtilities,               // /Applications/Utilities
};

// Finds `folder` under the system root: its path, or the errno value of the
// step that failed. With `create`, a missing folder and its missing ancestors
// are made with mode 0755, as a system folder would be. Something other than
// a folder at the place is a failure (ENOTDIR).
Result<std::string> findWellKnownFolder(WellKnownFolder folder, bool create);

} // namespace nimbal::platform
