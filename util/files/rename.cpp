/*
 * Renames a path with std::rename and logs the error code and both paths on failure.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_files.h>

#include "util/native_utils_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool utilRenamePathToPath(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    // Saved at once, because the logging calls that follow may change errno.
    const int errnum = errno;
    Logger::getInstance()->logFatal(
        nimbal::util::kLogComponent,
        "Failed to rename. Error code (%d:%s). Directory from %s to %s.", errnum,
        std::strerror(errnum), from.c_str(), to.c_str());
    return false;
}
