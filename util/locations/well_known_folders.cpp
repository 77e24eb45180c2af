#include "util/locations/folder_lookup.h"

#include "platform/utf8_check.h"
#include "util/native_utils_log.h"

#include <cerrno>

namespace nimbal::util {

WellKnownFolderPath lookUpWellKnownFolder(platform::WellKnownFolder folder) {
    const platform::FolderLookup lookup = platform::findWellKnownFolder(folder, true);
    if (lookup.error != 0) {
        return {FolderLookupStep::LookupFailed, lookup.error, {}};
    }
    if (lookup.path.size() >= kFolderPathBufferSize) {
        return {FolderLookupStep::ConversionFailed, ENAMETOOLONG, {}};
    }
    if (!platform::isValidUtf8(lookup.path)) {
        return {FolderLookupStep::NotUtf8, 0, {}};
    }
    return {FolderLookupStep::Found, 0, lookup.path};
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
    switch (found.step) {
    case FolderLookupStep::LookupFailed:
        (log->*messages.log)(kLogComponent, messages.lookupFailed, found.error);
        break;
    case FolderLookupStep::ConversionFailed:
        (log->*messages.log)(kLogComponent, messages.conversionFailed, found.error);
        break;
    case FolderLookupStep::NotUtf8:
    case FolderLookupStep::Found:
        (log->*messages.log)(kLogComponent, "%s", messages.notUtf8);
        break;
    }
    return false;
}

} // namespace nimbal::util
