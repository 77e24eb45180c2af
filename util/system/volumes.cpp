#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_system_info.h>

#include "platform/mount_table.h"
#include "platform/path_parts.h"
#include "util/native_utils_log.h"

#include <cerrno>
#include <new>
#include <optional>

namespace {

bool refuse() {
    Logger::getInstance()->logError(nimbal::util::kLogComponent,
                                    "Error in getting ... util_getVolumePath");
    return false;
}

// A missing item, or a name too long to look up, answers for the folder
// above it.
bool climbsToParent(int error) {
    return error == ENOENT || error == ENAMETOOLONG;
}

// The mount point of the nearest existing item on the absolute `path`.
std::optional<std::string> mountPointOfNearestItem(std::string current) {
    while (!current.empty() && current[0] == '/') {
        int error = 0;
        if (auto volume = nimbal::platform::volumeOfPath(current, error)) {
            return std::move(volume->mountPoint);
        }
        std::string parent = nimbal::platform::parentPath(current);
        if (!climbsToParent(error) || parent == current) {
            break;
        }
        current = std::move(parent);
    }
    return std::nullopt;
}

} // namespace

bool util_getVolumePath(const std::string& path, std::string& volumePath) {
    try {
        auto mountPoint = mountPointOfNearestItem(path);
        if (!mountPoint) {
            return refuse();
        }
        volumePath = std::move(*mountPoint);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
