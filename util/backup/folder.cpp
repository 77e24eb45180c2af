#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_backup.h>
#include <NimbalBridge/util_files.h>

#include "platform/path_names.h"
#include "platform/path_parts.h"
#include "util/backup/candidates.h"
#include "util/native_utils_log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using nimbal::util::kLogComponent;

std::string nextBackupPath(const std::string& parent, const std::string& prefix,
                           nimbal::util::BackupScan& scan) {
    scan = nimbal::util::scanForBackups(parent, prefix);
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
    if (!utilPathExists(backupPath)) {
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
    if (!utilPathExists(pathToBkp)) {
        backupPath.clear();
        log->logInfo(kLogComponent,
                     "NOTE trying to backup ... Source path does not exits. So Success.");
        return true;
    }
    // A trailing slash does not count, and a bare name has the parent ".".
    const std::string parent = nimbal::platform::parentPath(pathToBkp);
    nimbal::util::BackupScan scan;
    std::string newBackupPath;
    if (utilFileExitsAtPath(parent) || utilFolderExitsAtPath(parent)) {
        const std::string prefix =
            nimbal::platform::lastPathComponent(pathToBkp) + nimbal::util::kBackupMarker;
        newBackupPath = nextBackupPath(parent, prefix, scan);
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
    struct stat toStatus {};
    if (::lstat(to.c_str(), &toStatus) != 0) {
        return true;
    }
    struct stat fromStatus {};
    if (::lstat(from.c_str(), &fromStatus) != 0 || sameItem(fromStatus, toStatus)) {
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
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    const int number = errno;
    Logger::getInstance()->logFatal(
        kLogComponent, "Failed to rename Error code (%d:%s) the directory from %s to %s.", number,
        std::strerror(number), from.c_str(), to.c_str());
    return false;
}

bool utilRestoreFolder(const std::string& from, const std::string& to) {
    return util_renameFolderToFolder(from, to);
}
