#pragma once

#include <optional>
#include <string>

namespace nimbal::platform {

// The name a user sees for the volume mounted at `mountPoint`: the label of
// its file system from /dev/disk/by-label, else the last component of the
// mount point, and "/" for an unlabelled root. Nothing when the mount point
// cannot be looked at.
std::optional<std::string> volumeDisplayName(const std::string& mountPoint);

// Turns the \xNN escapes of a udev link name back into bytes.
std::string unescapeUdevName(const std::string& name);

namespace test_seam {
// Makes the label lookup read `folder` instead of /dev/disk/by-label, until
// stopUsingDiskLabelFolder(). Not exported.
void useDiskLabelFolder(const std::string& folder);
void stopUsingDiskLabelFolder();
} // namespace test_seam

} // namespace nimbal::platform
