/*
 * Takes the last component of a path into a local string first, so that a path without one is
 * logged and leaves the caller's `out` untouched.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_strings.h>

#include "platform/path_parts.h"
#include "util/native_utils_log.h"

#include <utility>

bool utilGetFilePathBaseName(const std::string& path, std::string& out) {
    std::string base = nimbal::platform::lastPathComponent(path);
    if (base.empty()) {
        Logger::getInstance()->logError(nimbal::util::kLogComponent,
                                        "Unable to get path base name of path: '%s'", path.c_str());
        return false;
    }
    out = std::move(base);
    return true;
}
