/*
 * Moves an item to another path by clearing the destination first and then making a single rename.
 * If the clearing fails, the rename is not tried and the source stays where it was.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_backup.h>
#include <NimbalBridge/util_files.h>

#include "util/native_utils_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

using nimbal::util::kLogComponent;

// Inode numbers are unique only within one device, so both fields must match.
bool sameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whatever stands at `to` goes, unless there is nothing to take its place:
// with `from` missing, or naming the very same item, clearing `to` would only
// destroy it.
bool clearDestination(const std::string& from, const std::string& to) {
    struct stat toStatus {};
    // lstat looks at a link itself, so a dangling link at `to` still counts as present.
    if (::lstat(to.c_str(), &toStatus) != 0) {
        return true;
    }
    struct stat fromStatus {};
    // True lets the rename go ahead, and a missing source is then reported there with its errno.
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
    // Saved first, since later calls may change errno.
    const int number = errno;
    Logger::getInstance()->logFatal(
        kLogComponent, "Failed to rename Error code (%d:%s) the directory from %s to %s.", number,
        std::strerror(number), from.c_str(), to.c_str());
    return false;
}
