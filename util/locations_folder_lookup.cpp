/*
 * Looks a folder up, creating it if missing, and reports the first check that fails: lookup,
 * length, then UTF-8.
 */
#include "util/locations_folder_lookup.h"

#include "platform/utf8_check.h"

#include <cerrno>

namespace nimbal::util {

WellKnownFolderPath lookUpWellKnownFolder(platform::WellKnownFolder folder) {
    const platform::FolderLookup lookup = platform::findWellKnownFolder(folder, true);
    if (lookup.error != 0) {
        return {FolderLookupStep::LookupFailed, lookup.error, {}};
    }
    // The terminating NUL needs a byte too, so the longest accepted path has 1023 bytes.
    if (lookup.path.size() >= kFolderPathBufferSize) {
        return {FolderLookupStep::ConversionFailed, ENAMETOOLONG, {}};
    }
    if (!platform::isValidUtf8(lookup.path)) {
        return {FolderLookupStep::NotUtf8, 0, {}};
    }
    return {FolderLookupStep::Found, 0, lookup.path};
}

} // namespace nimbal::util
