#pragma once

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

// The answer of a folder lookup: the folder's path, or the errno value of
// the step that failed (`error` is then non-zero and `path` empty).
struct FolderLookup {
    std::string path;
    int error = 0;
};

// Finds `folder` under the system root. With `create`, a missing folder and
// its missing ancestors are made with mode 0755, as a system folder would be.
// Something other than a folder at the place is a failure.
FolderLookup findWellKnownFolder(WellKnownFolder folder, bool create);

} // namespace nimbal::platform
