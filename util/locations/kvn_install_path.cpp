/*
 * Builds the install path below the local utilities folder, which the lookup creates when missing.
 * A failed lookup is logged at fatal level and leaves the caller's path unchanged.
 */
#include <NimbalBridge/util_locations.h>

#include "util/locations/folder_lookup.h"

bool utilGetKVNInstallPath(std::string& path) {
    static const nimbal::util::FolderLookupMessages kMessages{
        &Logger::logFatal,
        "Error creating Application-Utilities install path for Tamis, Error Code: %d",
        "Error in converting path into POSIX-style pathname, Error Code: %d",
        "Error converting Application-Utilities path as C string to string"};
    std::string folder;
    if (!nimbal::util::lookUpWellKnownFolderLogging(
            nimbal::platform::WellKnownFolder::LocalUtilities, kMessages, folder)) {
        return false;
    }
    // The result ends in a slash: "/opt/tools" would give "/opt/tools/Kavelin/". The added folder
    // is only named, not created here.
    path = folder + "/Kavelin/";
    return true;
}
