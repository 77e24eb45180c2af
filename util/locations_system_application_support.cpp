/*
 * Maps each outcome of the folder lookup to either the system application support path or one
 * warning and false. The caller's path stays untouched on failure.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_locations.h>

#include "util/locations_folder_lookup.h"
#include "util/native_utils_log.h"

using nimbal::util::FolderLookupStep;
using nimbal::util::kLogComponent;

bool utilGetSystemApplicationSupportFolderPath(std::string& path) {
    const auto found = nimbal::util::lookUpWellKnownFolder(
        nimbal::platform::WellKnownFolder::SystemDiskApplicationSupport);
    Logger* log = Logger::getInstance();
    switch (found.step) {
    case FolderLookupStep::Found:
        // The folder is returned as found, with no subfolder or slash added.
        path = found.path;
        return true;
    case FolderLookupStep::LookupFailed:
        log->logWarn(kLogComponent,
                     "Error finding system Application Support folder, Error Code: %d",
                     found.error);
        return false;
    case FolderLookupStep::ConversionFailed:
        log->logWarn(kLogComponent,
                     "Error in converting path into POSIX-style pathname, Error Code: %d",
                     found.error);
        return false;
    // This step carries no platform error, so its message has no code to print.
    case FolderLookupStep::NotUtf8:
        log->logWarn(kLogComponent,
                     "Error converting system Application Support path as C string to string");
        return false;
    }
    return false;
}
