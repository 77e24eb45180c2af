/*
 * Holds the state log targets share: identifier, separator, level, file name, path and a count of
 * registrations. Construction fills in the defaults; setLogFile and setLogLevel then change them.
 * Opening the file is left to SetStreamHandle, which the derived target implements, and its
 * outcome is kept in fileUsable for registration to consult.
 */
#include <NimbalBridge/zuda_helpers.h>
#include <NimbalBridge/zuda_log_target_base.h>

#include "logging/line_format.h"

namespace zuda {
namespace {

constexpr const char* kDefaultFileName = "ZUDA.log";
constexpr const char* kDefaultSeparator = detail::kFieldSeparator;

} // namespace

LogTargetBase::LogTargetBase() {
    setDefaultValues();
}

LogTargetBase::LogTargetBase(const char* identifierText) {
    if (identifierText != nullptr) {
        identifier = identifierText;
    }
    setDefaultValues();
}

LogTargetBase::~LogTargetBase() {
    refCount = 0;
    stream.close();
}

// The file name has to be set before the level, since setLogLevel derives marker names from it.
// The identifier is left alone, so the one a constructor stored first survives.
void LogTargetBase::setDefaultValues() {
    separator = kDefaultSeparator;
    fileName = kDefaultFileName;
    path.clear();
    fileUsable = true;
    setLogLevel(LEVEL_INFO);
    refCount = 0;
    registered = false;
}

bool LogTargetBase::setIdentifier(const char* text) {
    if (text == nullptr) {
        return false;
    }
    identifier = text;
    return true;
}

// The request is stored first, so an early return in applyLevelMarkers leaves it in force. With
// INFO requested and ZUDA.debug present, the level ends at DEBUG.
void LogTargetBase::setLogLevel(Log_Level requested) {
    level = requested;
    applyLevelMarkers(requested);
}

// Empty marker files in the logs folder make a target more verbose without
// any configuration: <name>.trace and <name>.debug first, then the fixed
// rxl.trace and rxl.debug. Markers only ever lower the level.
void LogTargetBase::applyLevelMarkers(Log_Level requested) {
    std::string logsFolder;
    if (!getTempPath(logsFolder)) {
        return;
    }
    std::string marker = fileName;
    if (!changeFileExtension(marker, "trace")) {
        return;
    }
    std::string markerPath = logsFolder;
    if (!appendPath(markerPath, marker.c_str())) {
        return;
    }
    if (fileExistsAtPath(markerPath)) {
        level = LEVEL_TRACE;
        return;
    }
    // Changing the extension turns the path of ZUDA.trace into that of ZUDA.debug. Finding this
    // marker ends the search even when TRACE was requested and nothing changes.
    if (changeFileExtension(markerPath, "debug") && fileExistsAtPath(markerPath)) {
        if (requested > LEVEL_DEBUG) {
            level = LEVEL_DEBUG;
        }
        return;
    }
    std::string fixedMarker = logsFolder;
    if (!appendPath(fixedMarker, "rxl.trace")) {
        return;
    }
    if (fileExistsAtPath(fixedMarker)) {
        level = LEVEL_TRACE;
        return;
    }
    fixedMarker = logsFolder;
    if (appendPath(fixedMarker, "rxl.debug") && fileExistsAtPath(fixedMarker) &&
        requested > LEVEL_DEBUG) {
        level = LEVEL_DEBUG;
    }
}

bool LogTargetBase::setLogFile(const char* name, const char* folder) {
    const bool nameDefaulted = name == nullptr || *name == '\0';
    const std::string chosenName = nameDefaulted ? fileName : std::string(name);
    if (folder == nullptr || *folder == '\0') {
        // Without a logs folder the file goes nowhere: the location is unusable.
        if (!getTempPath(path)) {
            fileUsable = false;
            return false;
        }
        if (!folderExitsAtPath(path)) {
            createDirectoryPath(path);
        }
    } else {
        path = folder;
    }
    if (!nameDefaulted && !isFileName(chosenName.c_str())) {
        fileUsable = false;
        return false;
    }
    if (!appendPath(path, chosenName.c_str())) {
        fileUsable = false;
        return false;
    }
    // Later calls without a name, and the next marker lookup, go by this name.
    getFilePathBaseName(path, fileName);
    // Before registration a throwaway stream just tests whether the file opens; a registered
    // target moves its live stream to the new file at once.
    if (!registered) {
        LogStream probe;
        fileUsable = SetStreamHandle(probe);
        probe.close();
    } else {
        fileUsable = SetStreamHandle(stream);
    }
    return fileUsable;
}

void LogTargetBase::incrementRefCount() {
    const std::lock_guard<std::mutex> guard(refCountMutex);
    ++refCount;
}

void LogTargetBase::decrementRefCount() {
    const std::lock_guard<std::mutex> guard(refCountMutex);
    --refCount;
}

} // namespace zuda
