#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_system_info.h>

#include "platform/os_version.h"
#include "util/native_utils_log.h"
#include "util/system/version_field.h"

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
    const int count = nimbal::platform::operatingSystemVersionParts(parts);
    if (count < 3) {
        Logger::getInstance()->logFatal(kLogComponent, "%s", kMissingPartMessages[count]);
        return false;
    }
    using nimbal::util::versionField;
    const os_version read{versionField(parts[0]), versionField(parts[1]), versionField(parts[2])};
    Logger::getInstance()->logDebug(kLogComponent,
                                    "System OS Version - major = %ld, minor = %ld, bugFix = %ld",
                                    static_cast<long>(read.major), static_cast<long>(read.minor),
                                    static_cast<long>(read.bugFix));
    version = read;
    return true;
}
