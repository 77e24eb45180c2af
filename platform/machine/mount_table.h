#pragma once

#include "platform/base/sys_result.h"

#include <string>
#include <sys/types.h>

namespace nimbal::platform {

// The mounted file system that holds an existing item.
struct MountedVolume {
    std::string mountPoint;   // as /proc/self/mountinfo names it, "/" for the root
    std::string resolvedPath; // the item's absolute path with every link resolved
    dev_t device = 0;         // device number of the file system
    std::string type;         // file-system type as the table names it ("ext4", "vfat")
    std::string superOptions; // the file system's own options ("rw,nocase")
};

// The volume holding the item at `path`, a final link followed. A failure
// holds the errno of the status query (ENOENT, ENAMETOOLONG, EACCES,
// ENOTDIR ...). An item below no mount point of the table (in a chroot,
// whose root the table does not list, or without a /proc at all) lies on the
// root's volume: "/", its type from statfs and no options.
Result<MountedVolume> volumeOfPath(const std::string& path);

// Turns the octal escapes of a mount-table field (\040 for a blank) back
// into the bytes they stand for.
std::string unescapeMountField(const std::string& field);

} // namespace nimbal::platform
