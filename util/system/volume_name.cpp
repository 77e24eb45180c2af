/*
 * Finds the volume that holds a path, then asks for that volume's display name; the name is looked
 * up by mount point, not by the path itself.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_system_info.h>

#include "platform/volume_label.h"
#include "util/native_utils_log.h"

#include <new>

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
    // Running out of memory here becomes a false return instead of an exception for the caller.
    try {
        auto name = nimbal::platform::volumeDisplayName(mountPoint);
        if (!name) {
            return false;
        }
        // `volumeName` is written on success alone.
        volumeName = std::move(*name);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
