#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_files.h>

#include "platform/files/file_tree.h"
#include "platform/files/item_attributes.h"
#include "platform/paths/path_parts.h"
#include "platform/paths/safe_entry.h"
#include "platform/paths/safe_path.h"
#include "util/native_utils_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nimbal::platform::Result;
using nimbal::platform::Status;

// Given as owner or group, this value ends creation after mkdir, so neither chown nor chmod runs.
constexpr unsigned int kLeaveAlone = 0xFFFFFFFFU;
constexpr unsigned short kDefaultFolderMode = 0775;

// Folders are made, chowned and chmodded only where the safe walk leads (the
// root-in-a-user's-home rule, platform/paths/safe_entry.h), one level at a time.
bool entryPresent(const std::string& path) {
    return nimbal::platform::entryStatus(path).ok();
}

bool makeFolder(const std::string& path, unsigned short mode) {
    const Result<nimbal::platform::ParentAndName> at = nimbal::platform::resolveParent(path);
    return at && ::mkdirat(at->folder.get(), at->name.c_str(), mode) == 0;
}

// As chown and then chmod of the path: a final link is followed, under the
// same rule, and both act on the one item it reached, which must be a
// folder: whatever else stands there by now (a file of root's that the user
// moved into the place, say) is left alone.
bool applyOwnerAndMode(const std::string& path, unsigned int owner, unsigned int group,
                       unsigned short mode) {
    const Result<nimbal::platform::UniqueFd> item = nimbal::platform::resolveItem(path);
    struct stat status {};
    return item && ::fstat(item->get(), &status) == 0 && S_ISDIR(status.st_mode) &&
           nimbal::platform::setOwnerAndMode(item->get(), owner, group, mode).ok();
}

} // namespace

bool utilCreateDirectoryPathWithAttributes(const char* path, unsigned int owner, unsigned int group,
                                           unsigned short mode) {
    if (path == nullptr) {
        return false;
    }
    const std::string parent = nimbal::platform::parentPath(path);
    // "." and "/" are their own parents: when even they cannot be looked at,
    // going up again would never end.
    if (parent != path && !entryPresent(parent)) {
        // A parent that cannot be made shows up in the mkdir below.
        (void)utilCreateDirectoryPathWithAttributes(parent.c_str(), owner, group, mode);
    }
    const bool present = entryPresent(path) || makeFolder(path, mode);
    if (!present || owner == kLeaveAlone || group == kLeaveAlone) {
        return present;
    }
    // chmod sets the bits exactly, past the umask that applied to mkdir.
    return applyOwnerAndMode(path, owner, group, mode);
}

bool utilCreateDirectoryPath(std::string& path, bool /*unused*/) {
    return utilCreateDirectoryPathWithAttributes(path.c_str(), kLeaveAlone, kLeaveAlone,
                                                 kDefaultFolderMode);
}

using nimbal::util::kLogComponent;

bool utilDeleteFolder(const std::string& path, bool /*unused1*/, bool /*unused2*/) {
    if (path.empty()) {
        return true;
    }
    const nimbal::platform::Status removed = nimbal::platform::removeItem(path);
    if (removed.ok()) {
        return true;
    }
    Logger::getInstance()->logInfo(kLogComponent,
                                   "NOTE Could not remove existing backup path. Error %s.",
                                   removed.describe().c_str());
    return false;
}

namespace {

bool couldNotRemove(const std::string& path, const Status& failure) {
    Logger::getInstance()->logWarn(kLogComponent,
                                   "utilDeleteFolderIfEmpty.Could not remove path:%s Error:%s.",
                                   path.c_str(), failure.describe().c_str());
    return false;
}

} // namespace

bool utilDeleteFolderIfEmpty(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    const Result<struct stat> item = nimbal::platform::itemStatus(path);
    if (!item && nimbal::platform::isUnsafeLink(item.status())) {
        return couldNotRemove(path, Status{item.error(), path});
    }
    if (!item || !S_ISDIR(item->st_mode)) {
        Logger::getInstance()->logWarn(
            kLogComponent, "utilDeleteFolderIfEmpty.Not a directory: %s.", path.c_str());
        return false;
    }
    if (nimbal::platform::folderHasEntries(path)) {
        Logger::getInstance()->logInfo(
            kLogComponent, "utilDeleteFolderIfEmpty.Files exist at path. %s.", path.c_str());
        return false;
    }
    const Status removed = nimbal::platform::removeEmptyFolder(path);
    return removed.ok() || couldNotRemove(path, removed);
}

bool utilFolderHasPermission(const std::string& path, const PermissionType& type) {
    if (!utilFolderExitsAtPath(path)) {
        return false;
    }
    // The effective ids decide, as they do for the opens that follow, on
    // the folder the safe walk reached: its entry in /proc names that very
    // folder.
    const Result<nimbal::platform::UniqueFd> folder = nimbal::platform::resolveItem(path);
    if (!folder) {
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(folder->get());
    const int access = type == PERMISSION_READ ? R_OK : W_OK;
    return ::faccessat(AT_FDCWD, self.c_str(), access, AT_EACCESS) == 0;
}
