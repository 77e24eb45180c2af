#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_backup.h>
#include <NimbalBridge/util_files.h>

#include "platform/paths/path_names.h"
#include "platform/paths/path_parts.h"
#include "platform/paths/safe_entry.h"
#include "platform/paths/safe_path.h"
#include "util/backup/candidates.h"
#include "util/native_utils_log.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using nimbal::util::kLogComponent;

// Every path is reached the way root may reach it in a user's home (see
// platform/paths/safe_entry.h). A path whose walk that rule stops counts as
// present: the step that acts on it then fails and says why.
bool isMissing(const std::string& path) {
    const nimbal::platform::Result<struct stat> entry = nimbal::platform::entryStatus(path);
    return !entry && !nimbal::platform::isUnsafeLink(entry.status());
}

std::string nextBackupPath(int parentFolder, const std::string& parent, const std::string& prefix,
                           nimbal::util::BackupScan& scan) {
    scan = nimbal::util::scanForBackups(parentFolder, parent, prefix);
    // A backup already numbered INT_MAX is taken over rather than wrapping
    // round to a negative number.
    const int number = scan.highestIndex == INT_MAX ? INT_MAX : scan.highestIndex + 1;
    std::string backupPath = nimbal::util::backupPathFor(parent, prefix, number);
    Logger::getInstance()->logInfo(kLogComponent, "Backup folder path '%s'", backupPath.c_str());
    return backupPath;
}

// The walk reports only what exists through links; a dangling link or an item
// that appeared meanwhile may still stand at the new path.
void clearBackupPath(const std::string& backupPath) {
    if (isMissing(backupPath)) {
        return;
    }
    Logger* log = Logger::getInstance();
    log->logWarn(kLogComponent,
                 "Tring to backup folder, old backup folder already exits, trying to delete "
                 "folder %s.",
                 backupPath.c_str());
    if (!utilDeleteFolder(backupPath, false, false)) {
        log->logWarn(kLogComponent, "Failed to delete backup folder %s.", backupPath.c_str());
    }
}

// The new backup itself may be among them when the numbers ran out and it
// took the place of the highest one.
void deleteEarlierBackups(std::vector<std::string> ownBackups, const std::string& newBackupPath) {
    ownBackups.erase(std::remove(ownBackups.begin(), ownBackups.end(), newBackupPath),
                     ownBackups.end());
    if (ownBackups.empty()) {
        return;
    }
    Logger* log = Logger::getInstance();
    log->logInfo(kLogComponent, "Trying to delete other backup paths");
    for (const std::string& backup : ownBackups) {
        if (!utilDeleteFolder(backup, false, false)) {
            log->logError(kLogComponent, "Failed to delete back up folder '%s'", backup.c_str());
        }
    }
}

} // namespace

bool utilBackupFolderIfExits(const std::string& pathToBkp, std::string& backupPath,
                             bool /*unused*/) {
    Logger* log = Logger::getInstance();
    log->logInfo(kLogComponent, "utilBackupFolderIfExits pathToBkp %s", pathToBkp.c_str());
    if (isMissing(pathToBkp)) {
        backupPath.clear();
        log->logInfo(kLogComponent,
                     "NOTE trying to backup ... Source path does not exits. So Success.");
        return true;
    }
    // A trailing slash does not count, and a bare name has the parent ".".
    const std::string parent = nimbal::platform::parentPath(pathToBkp);
    nimbal::util::BackupScan scan;
    std::string newBackupPath;
    if (const auto parentFolder = nimbal::platform::resolveItem(parent)) {
        const std::string prefix =
            nimbal::platform::lastPathComponent(pathToBkp) + nimbal::util::kBackupMarker;
        newBackupPath = nextBackupPath(parentFolder->get(), parent, prefix, scan);
    } else {
        log->logInfo(kLogComponent, "Backup parent folder path '%s' is not present",
                     parent.c_str());
    }
    clearBackupPath(newBackupPath);
    if (!util_renameFolderToFolder(pathToBkp, newBackupPath)) {
        log->logFatal(kLogComponent, "Error Failed to rename the directory.");
        return false;
    }
    backupPath = newBackupPath;
    deleteEarlierBackups(std::move(scan.ownBackups), newBackupPath);
    return true;
}

namespace {

bool sameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whatever stands at `to` goes, unless there is nothing to take its place:
// with `from` missing, or naming the very same item, clearing `to` would only
// destroy it.
bool clearDestination(const std::string& from, const std::string& to) {
    const nimbal::platform::Result<struct stat> toStatus = nimbal::platform::entryStatus(to);
    if (!toStatus) {
        return true;
    }
    const nimbal::platform::Result<struct stat> fromStatus = nimbal::platform::entryStatus(from);
    if (!fromStatus || sameItem(*fromStatus, *toStatus)) {
        return true;
    }
    Logger* log = Logger::getInstance();
    log->logInfo(kLogComponent,
                 "NOTE trying to backup ... backup already exists. trying to remove...");
    if (!utilDeleteFolder(to, false, false)) {
        log->logError(kLogComponent, "Failed to delete the backup file: %s", to.c_str());
        return false;
    }
    return true;
}

} // namespace

bool util_renameFolderToFolder(const std::string& from, const std::string& to) {
    if (!clearDestination(from, to)) {
        return false;
    }
    const nimbal::platform::Status renamed = nimbal::platform::renameEntry(from, to);
    if (renamed.ok()) {
        return true;
    }
    Logger::getInstance()->logFatal(
        kLogComponent, "Failed to rename Error code (%d:%s) the directory from %s to %s.",
        renamed.error, std::strerror(renamed.error), from.c_str(), to.c_str());
    return false;
}

bool utilRestoreFolder(const std::string& from, const std::string& to) {
    return util_renameFolderToFolder(from, to);
}
