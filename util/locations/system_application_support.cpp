/*
 * Supplies the system disk's application support folder through the shared logging lookup, with
 * its failures logged as warnings.
 */
#include <NimbalBridge/util_locations.h>

#include "util/locations/folder_lookup.h"

bool utilGetSystemApplicationSupportFolderPath(std::string& path) {
    static const nimbal::util::FolderLookupMessages kMessages{
        &Logger::logWarn, "Error finding system Application Support folder, Error Code: %d",
        "Error in converting path into POSIX-style pathname, Error Code: %d",
        "Error converting system Application Support path as C string to string"};
    // The path is handed over directly because nothing is appended; a failed lookup leaves it as
    // it was.
    return nimbal::util::lookUpWellKnownFolderLogging(
        nimbal::platform::WellKnownFolder::SystemDiskApplicationSupport, kMessages, path);
}
