#pragma once

#include <NimbalBridge/logger.h>

#include "platform/locations/well_known_folders.h"

#include <string>

namespace nimbal::util {

// How far the lookup of a well-known folder got. Each step can fail on its
// own: the folder cannot be found or made, its path does not fit the path
// buffer of the installer logic, or it is not UTF-8 text.
enum class FolderLookupStep {
    Found,
    LookupFailed,
    ConversionFailed,
    NotUtf8,
};

struct WellKnownFolderPath {
    FolderLookupStep step = FolderLookupStep::LookupFailed;
    int error = 0; // the platform error code of a failed lookup or conversion
    std::string path;
};

// The installer logic keeps folder paths in buffers of this many bytes,
// the terminating NUL included.
constexpr std::size_t kFolderPathBufferSize = 1024;

// Looks `folder` up, creating it when missing.
WellKnownFolderPath lookUpWellKnownFolder(platform::WellKnownFolder folder);

// The line a failed step logs: the level's method of the facade and one text
// per step; the first two take the platform error code.
struct FolderLookupMessages {
    void (Logger::*log)(const char* component, const char* format, ...);
    const char* lookupFailed;
    const char* conversionFailed;
    const char* notUtf8;
};

// Looks `folder` up as lookUpWellKnownFolder does and gives `folderPath` its
// path; a failed step logs its message and leaves `folderPath` alone.
bool lookUpWellKnownFolderLogging(platform::WellKnownFolder folder,
                                  const FolderLookupMessages& messages, std::string& folderPath);

} // namespace nimbal::util
