/*
 * Maps each outcome of the folder lookup to either the finished install path or one fatal log line
 * and false. The path is written only in the success case.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_locations.h>

#include "util/locations_folder_lookup.h"
#include "util/native_utils_log.h"

using nimbal::util::FolderLookupStep;
using nimbal::util::kLogComponent;

bool utilGetKVNInstallPath(std::string& path) {
    const auto found =
        nimbal::util::lookUpWellKnownFolder(nimbal::platform::WellKnownFolder::LocalUtilities);
    // Fetched before the outcome is known, so a successful call obtains the logger as well.
    Logger* log = Logger::getInstance();
    switch (found.step) {
    case FolderLookupStep::Found:
        path = found.path + "/Kavelin/";
        return true;
    case FolderLookupStep::LookupFailed:
        log->logFatal(kLogComponent,
                      "Error creating Application-Utilities install path for Tamis, Error Code: %d",
                      found.error);
        return false;
    case FolderLookupStep::ConversionFailed:
        log->logFatal(kLogComponent,
                      "Error in converting path into POSIX-style pathname, Error Code: %d",
                      found.error);
        return false;
    case FolderLookupStep::NotUtf8:
        log->logFatal(kLogComponent,
                      "Error converting Application-Utilities path as C string to string");
        return false;
    }
    // Each listed step returns inside the switch; this covers a value outside the enum.
    return false;
}
