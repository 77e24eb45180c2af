#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_system_info.h>

#include "platform/machine/case_sensitivity.h"
#include "platform/machine/mount_table.h"
#include "platform/machine/volume_label.h"
#include "platform/paths/path_parts.h"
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
    // A relative or empty path never enters the loop and gives no result. If only /a exists,
    // /a/b/c is tried first, then /a/b, then /a.
    while (!current.empty() && current[0] == '/') {
        auto volume = nimbal::platform::volumeOfPath(current);
        if (volume) {
            return std::move(volume->mountPoint);
        }
        std::string parent = nimbal::platform::parentPath(current);
        // Other errors end the search, so a parent never answers for an item that failed for
        // another reason. A path equal to its own parent is the top, and without that test the
        // loop would not end there.
        if (!climbsToParent(volume.error()) || parent == current) {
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

bool utilGetVolumeNameOfPath(const std::string& path, std::string& volumeName) {
    using nimbal::util::kLogComponent;
    if (path.empty()) {
        Logger::getInstance()->logWarn(kLogComponent, "utilGetVolumeNameOfPath empty path");
        return false;
    }
    std::string mountPoint;
    if (!util_getVolumePath(path, mountPoint)) {
        Logger::getInstance()->logWarn(kLogComponent,
                                       "utilGetVolumeNameOfPath failed to get volume path.");
        return false;
    }
    try {
        auto name = nimbal::platform::volumeDisplayName(mountPoint);
        if (!name) {
            return false;
        }
        volumeName = std::move(*name);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The interface hands over its own copy of the path.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool utilIsDriveCaseSensitive(std::string path, bool& caseSensitive) {
    try {
        const auto sensitive = nimbal::platform::namesAreCaseSensitive(path);
        // This tests whether there is an answer, not what it is: a case-insensitive result still
        // returns true, with caseSensitive set to false.
        if (!sensitive) {
            return false;
        }
        caseSensitive = *sensitive;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
