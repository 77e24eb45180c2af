#include <NimbalBridge/zuda_helpers.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include "logging/log_rotation.h"
#include "platform/path_existence.h"
#include "platform/unique_fd.h"

#include <fcntl.h>

namespace zuda {
namespace {

using nimbal::platform::somethingAt;

// The extension of the file name itself; a dot in a folder name does not
// make one (a name without an extension gets none appended).
bool nameExtension(const std::string& path, std::string& extension) {
    std::string found;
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

bool freeSegmentName(const std::string& path, std::string& segment) {
    segment = path;
    appendTimeStampToFile(segment);
    return !somethingAt(segment);
}

} // namespace detail

bool LogTargetDefault::cleanFile() {
    stream.close();
    const nimbal::platform::UniqueFd emptied(
        ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    return emptied.valid();
}

bool LogTargetDefault::renameLogFile() {
    std::string stamped;
    if (!timeStampedName(path, stamped) || somethingAt(stamped) ||
        !renamePathToPath(path, stamped)) {
        return false;
    }
    renamedFilePath = stamped;
    return true;
}

} // namespace zuda
