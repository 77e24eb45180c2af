/*
 * Creates folder paths, deletes folders and checks access to them. Creation climbs from the wanted
 * folder to the nearest existing ancestor and makes the missing levels on the way back down. The
 * deleting functions take an empty path as done and log each failure, while creation and the
 * access check report only through their result.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_files.h>

#include "platform/file_tree.h"
#include "platform/path_existence.h"
#include "platform/path_parts.h"
#include "util/native_utils_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Given as owner or group, this value ends creation after mkdir, so neither chown nor chmod runs.
constexpr unsigned int kLeaveAlone = 0xFFFFFFFFU;
constexpr unsigned short kDefaultFolderMode = 0775;

} // namespace

// With only "/a" present, "/a/b/c" first recurses for "/a/b", makes that, then makes "/a/b/c".
// Parents made on the way get the same owner, group and mode; a parent that already exists is not
// changed.
bool utilCreateDirectoryPathWithAttributes(const char* path, unsigned int owner, unsigned int group,
                                           unsigned short mode) {
    if (path == nullptr) {
        return false;
    }
    const std::string parent = nimbal::platform::parentPath(path);
    // "." and "/" are their own parents: when even they cannot be looked at,
    // going up again would never end.
    if (parent != path && !nimbal::platform::somethingAt(parent)) {
        // A parent that cannot be made shows up in the mkdir below.
        (void)utilCreateDirectoryPathWithAttributes(parent.c_str(), owner, group, mode);
    }
    const bool present = nimbal::platform::somethingAt(path) || ::mkdir(path, mode) == 0;
    // One id left alone is enough to skip both calls below. With two real ids, a folder that was
    // already there gets the new owner and mode as well.
    if (!present || owner == kLeaveAlone || group == kLeaveAlone) {
        return present;
    }
    // chmod sets the bits exactly, past the umask that applied to mkdir.
    return ::chown(path, owner, group) == 0 && ::chmod(path, mode) == 0;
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

bool utilDeleteFolderIfEmpty(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    if (!utilFolderExitsAtPath(path)) {
        Logger::getInstance()->logWarn(
            kLogComponent, "utilDeleteFolderIfEmpty.Not a directory: %s.", path.c_str());
        return false;
    }
    // Checked before removal, so a folder with entries is logged as information and the warning
    // below is kept for a removal that failed.
    if (nimbal::platform::folderHasEntries(path)) {
        Logger::getInstance()->logInfo(
            kLogComponent, "utilDeleteFolderIfEmpty.Files exist at path. %s.", path.c_str());
        return false;
    }
    const nimbal::platform::Status removed = nimbal::platform::removeEmptyFolder(path);
    if (removed.ok()) {
        return true;
    }
    Logger::getInstance()->logWarn(kLogComponent,
                                   "utilDeleteFolderIfEmpty.Could not remove path:%s Error:%s.",
                                   path.c_str(), removed.describe().c_str());
    return false;
}

// A type other than PERMISSION_READ is tested as write access.
bool utilFolderHasPermission(const std::string& path, const PermissionType& type) {
    if (!utilFolderExitsAtPath(path)) {
        return false;
    }
    // The effective ids decide, as they do for the opens that follow.
    const int access = type == PERMISSION_READ ? R_OK : W_OK;
    return ::faccessat(AT_FDCWD, path.c_str(), access, AT_EACCESS) == 0;
}
