#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_system_info.h>

#include "platform/machine/os_version.h"
#include "platform/processes/executable_form.h"
#include "util/native_utils_log.h"
#include "util/system/version_field.h"

#include <memory>
#include <new>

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

namespace {

int compareField(std::int32_t a, std::int32_t b) {
    return (a < b) ? -1 : (a > b ? 1 : 0);
}

} // namespace

int utilCompareOSVersion(os_version& a, os_version& b) {
    if (const int major = compareField(a.major, b.major); major != 0) {
        return major;
    }
    if (const int minor = compareField(a.minor, b.minor); minor != 0) {
        return minor;
    }
    return compareField(a.bugFix, b.bugFix);
}

// The executable file decides, not the processor or the running process.
bool utilIs64Bit() {
    return nimbal::platform::mainExecutableIsSixtyFourBit();
}

// Kept for callers that ask; the language is not looked up.
bool utilGetOSLanguage(std::string& /*language*/) {
    return true;
}

namespace {

// Nothing needs collecting at the end of a caller's scope here; the token
// only stands for the scope, so that calls pair up as they do elsewhere.
struct PoolToken {};

} // namespace

void* utilGetPool() {
    return new (std::nothrow) PoolToken;
}

void utilReleasePool(void* pool) {
    const std::unique_ptr<PoolToken> token(static_cast<PoolToken*>(pool));
}
