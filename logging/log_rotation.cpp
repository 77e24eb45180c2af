/*
 * Names, renames and empties the log file for segmentation. A stamped path is built from the log's
 * path and the current time, then reduced to a bare name that must lie in the same folder and be
 * unused. Emptying and renaming work relative to the descriptor from logFolder(), while an
 * AsFolderOwner object is in scope.
 */
#include <NimbalBridge/zuda_helpers.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include "logging/files_in_folder.h"
#include "logging/log_folder.h"
#include "logging/log_rotation.h"

namespace zuda {
namespace {

using detail::LogPlace;
using detail::placeOf;

// The name of `stamped` in the log's folder; false when the stamp would
// move it out of that folder.
bool nameBeside(const std::string& path, const std::string& stamped, std::string& name) {
    const LogPlace log = placeOf(path);
    const LogPlace beside = placeOf(stamped);
    if (beside.folder != log.folder || beside.name.empty()) {
        return false;
    }
    name = beside.name;
    return true;
}

// The extension of the file name itself; a dot in a folder name does not
// make one (a name without an extension gets none appended).
bool nameExtension(const std::string& path, std::string& extension) {
    std::string found;
    // getFileExtension looks at the whole path: for "/a.b/Tamis" it returns "b/Tamis", whose slash
    // shows that the dot belongs to a folder.
    if (!getFileExtension(path, found) || found.find('/') != std::string::npos) {
        return false;
    }
    extension = found;
    return true;
}

bool timeStampedName(const std::string& path, std::string& stamped) {
    std::string name = path;
    std::string dateTime;
    if (!removeFileExtension(name) || !getDatetime(dateTime)) {
        return false;
    }
    name += ' ';
    name += dateTime;
    std::string extension;
    if (nameExtension(path, extension) && !addFileExtension(name, extension.c_str())) {
        return false;
    }
    stamped = name;
    return true;
}

} // namespace

bool appendTimeStampToFile(std::string& path) {
    std::string stamped;
    if (timeStampedName(path, stamped)) {
        path = stamped;
    }
    return true;
}

namespace detail {

bool freeSegmentName(int folder, const std::string& path, std::string& segment) {
    std::string stamped = path;
    appendTimeStampToFile(stamped);
    // If no stamp could be made, `stamped` is still the log's own path, so an existing log itself
    // occupies the name and the result is false.
    return nameBeside(path, stamped, segment) && !somethingIn(folder, segment);
}

} // namespace detail

bool LogTargetDefault::cleanFile() {
    // Closed before the folder is checked, so the stream is shut after a failure too.
    stream.close();
    const detail::LogFolder* logs = logFolder();
    if (logs == nullptr) {
        return false;
    }
    const detail::AsFolderOwner owner(*logs);
    return owner && detail::emptyFileIn(logs->fd.get(), placeOf(path).name);
}

bool LogTargetDefault::renameLogFile() {
    const detail::LogFolder* logs = logFolder();
    if (logs == nullptr) {
        return false;
    }
    const detail::AsFolderOwner owner(*logs);
    std::string stamped;
    std::string stampedName;
    // Evaluation stops at the first failure, so the rename is reached only with a name that was
    // free when checked; a second attempt within the same second finds the earlier segment and is
    // refused.
    if (!owner || !timeStampedName(path, stamped) || !nameBeside(path, stamped, stampedName) ||
        detail::somethingIn(logs->fd.get(), stampedName) ||
        !detail::renameIn(logs->fd.get(), placeOf(path).name, stampedName)) {
        return false;
    }
    renamedFilePath = stamped;
    return true;
}

} // namespace zuda
