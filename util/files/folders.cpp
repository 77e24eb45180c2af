#include <NimbalBridge/util_files.h>

#include "platform/path_parts.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned int kLeaveAlone = 0xFFFFFFFFU;
constexpr unsigned short kDefaultFolderMode = 0775;

bool somethingAt(const char* path) {
    struct stat status {};
    return ::lstat(path, &status) == 0;
}

} // namespace

bool utilCreateDirectoryPathWithAttributes(const char* path, unsigned int owner, unsigned int group,
                                           unsigned short mode) {
    if (path == nullptr) {
        return false;
    }
    const std::string parent = nimbal::platform::parentPath(path);
    // "." and "/" are their own parents: when even they cannot be looked at,
    // going up again would never end.
    if (parent != path && !somethingAt(parent.c_str())) {
        // A parent that cannot be made shows up in the mkdir below.
        (void)utilCreateDirectoryPathWithAttributes(parent.c_str(), owner, group, mode);
    }
    const bool present = somethingAt(path) || ::mkdir(path, mode) == 0;
    if (!present || owner == kLeaveAlone || group == kLeaveAlone) {
        return present;
    }
    // chmod sets the bits exactly, past the umask that applied to mkdir.
    return ::chown(path, owner, group) == 0 && ::chmod(path, mode) == 0;
}

bool utilCreateDirectoryPath(std::string& path, bool /*unused*/) {
    return utilCreateDirectoryPathWithAttributes(path.c_str(), kLeaveAlone, kLeaveAlone,
                                                 kDefaultFolderMode);
}
