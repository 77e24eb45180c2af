/*
 * Reads the system version as three numbers and fills the caller's struct only when all three were
 * read. Otherwise it logs the first missing part and returns false, leaving the struct unchanged.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_system_info.h>

#include "platform/os_version.h"
#include "util/native_utils_log.h"

namespace {

// What is said when the part at this position could not be read.
constexpr const char* kMissingPartMessages[] = {
    "Unable to retrieve OS major version",
    "Unable to retrieve OS minor version",
    "Unable to retrieve OS bug fix version",
};

} // namespace

bool utilGetCurrentOSVersion(os_version& version) {
    using nimbal::util::kLogComponent;
    long parts[3] = {0, 0, 0};
    const int read = nimbal::platform::operatingSystemVersionParts(parts);
    if (read < 3) {
        // The count of parts read is also the index of the first missing one: 1 means major was
        // read, so the minor message is logged.
        Logger::getInstance()->logFatal(kLogComponent, "%s", kMissingPartMessages[read]);
        return false;
    }
    Logger::getInstance()->logDebug(kLogComponent,
                                    "System OS Version - major = %ld, minor = %ld, bugFix = %ld",
                                    parts[0], parts[1], parts[2]);
    version.major = static_cast<std::int32_t>(parts[0]);
    version.minor = static_cast<std::int32_t>(parts[1]);
    version.bugFix = static_cast<std::int32_t>(parts[2]);
    return true;
}
