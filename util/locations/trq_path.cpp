/*
 * Names a fixed folder below the local application support folder, using the lookup form that does
 * not log.
 */
#include <NimbalBridge/util_locations.h>

#include "util/locations/folder_lookup.h"

// Failures are told only by the result.
bool utilGetTRQPath(std::string& path) {
    const auto found = nimbal::util::lookUpWellKnownFolder(
        nimbal::platform::WellKnownFolder::LocalApplicationSupport);
    if (found.step != nimbal::util::FolderLookupStep::Found) {
        return false;
    }
    // Unlike the install path, this one has no trailing slash.
    path = found.path + "/Orvane";
    return true;
}
