#include "util/locations/folder_lookup.h"

#include <NimbalBridge/util_locations.h>

#include "platform/text/utf8_check.h"
#include "util/native_utils_log.h"

#include <cerrno>

namespace nimbal::util {

WellKnownFolderPath lookUpWellKnownFolder(platform::WellKnownFolder folder) {
    // The true asks for a missing folder to be created, so even a mere query can change the disk.
    const platform::Result<std::string> path = platform::findWellKnownFolder(folder, true);
    if (!path) {
        return {FolderLookupStep::LookupFailed, path.error(), {}};
    }
    // The size leaves out the terminating NUL, so equality already fails: 1023 bytes fit the
    // 1024-byte buffer, 1024 do not. No system call failed here, so the error code is supplied by
    // hand.
    if (path->size() >= kFolderPathBufferSize) {
        return {FolderLookupStep::ConversionFailed, ENAMETOOLONG, {}};
    }
    if (!platform::isValidUtf8(*path)) {
        return {FolderLookupStep::NotUtf8, 0, {}};
    }
    return {FolderLookupStep::Found, 0, *path};
}

bool lookUpWellKnownFolderLogging(platform::WellKnownFolder folder,
                                  const FolderLookupMessages& messages, std::string& folderPath) {
    const WellKnownFolderPath found = lookUpWellKnownFolder(folder);
    if (found.step == FolderLookupStep::Found) {
        folderPath = found.path;
        return true;
    }
    // The facade is reached only for a failure: a lookup that succeeds
    // touches nothing but the folder it found.
    Logger* log = Logger::getInstance();
    // The level is a pointer to a Logger method, which lets one switch serve both fatal and
    // warning callers.
    switch (found.step) {
    case FolderLookupStep::LookupFailed:
        (log->*messages.log)(kLogComponent, messages.lookupFailed, found.error);
        break;
    case FolderLookupStep::ConversionFailed:
        (log->*messages.log)(kLogComponent, messages.conversionFailed, found.error);
        break;
    // Found has returned above and is listed only to cover the whole enum. This message takes no
    // error code, so it is passed as an argument to "%s" and not as the format.
    case FolderLookupStep::NotUtf8:
    case FolderLookupStep::Found:
        (log->*messages.log)(kLogComponent, "%s", messages.notUtf8);
        break;
    }
    return false;
}

} // namespace nimbal::util

// Failures are told only by the result.
bool utilGetApplicationsPath(std::string& path) {
    const auto found =
        nimbal::util::lookUpWellKnownFolder(nimbal::platform::WellKnownFolder::LocalApplications);
    if (found.step != nimbal::util::FolderLookupStep::Found) {
        return false;
    }
    path = found.path;
    return true;
}

bool utilGetKVNInstallPath(std::string& path) {
    static const nimbal::util::FolderLookupMessages kMessages{
        &Logger::logFatal,
        "Error creating Application-Utilities install path for Tamis, Error Code: %d",
        "Error in converting path into POSIX-style pathname, Error Code: %d",
        "Error converting Application-Utilities path as C string to string"};
    // A separate string receives the folder, so the caller's path changes only once the full
    // result is known.
    std::string folder;
    if (!nimbal::util::lookUpWellKnownFolderLogging(
            nimbal::platform::WellKnownFolder::LocalUtilities, kMessages, folder)) {
        return false;
    }
    path = folder + "/Kavelin/";
    return true;
}

bool utilGetSystemApplicationSupportFolderPath(std::string& path) {
    static const nimbal::util::FolderLookupMessages kMessages{
        &Logger::logWarn, "Error finding system Application Support folder, Error Code: %d",
        "Error in converting path into POSIX-style pathname, Error Code: %d",
        "Error converting system Application Support path as C string to string"};
    return nimbal::util::lookUpWellKnownFolderLogging(
        nimbal::platform::WellKnownFolder::SystemDiskApplicationSupport, kMessages, path);
}

// Failures are told only by the result.
bool utilGetTRQPath(std::string& path) {
    const auto found = nimbal::util::lookUpWellKnownFolder(
        nimbal::platform::WellKnownFolder::LocalApplicationSupport);
    if (found.step != nimbal::util::FolderLookupStep::Found) {
        return false;
    }
    path = found.path + "/Orvane";
    return true;
}
