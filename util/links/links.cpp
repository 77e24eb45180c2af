#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_backup.h>
#include <NimbalBridge/util_files.h>
#include <NimbalBridge/util_links.h>

#include "util/native_utils_log.h"
#include "util/path_names.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

using nimbal::util::kLogComponent;

// A missing parent is made for the installer's administrators: owner root,
// the administrator group, rwxrwxr-x.
constexpr unsigned int kParentOwner = 0;
constexpr unsigned int kParentGroup = 80;
constexpr unsigned short kParentMode = 0775;

bool ensureParentFolder(const std::string& place) {
    const std::string parent = nimbal::util::deletingLastPathComponent(place);
    if (utilFolderExitsAtPath(parent) ||
        utilCreateDirectoryPathWithAttributes(parent.c_str(), kParentOwner, kParentGroup,
                                              kParentMode)) {
        return true;
    }
    Logger::getInstance()->logError(kLogComponent, "Error creating directory %s", parent.c_str());
    return false;
}

void deleteBackup(const std::string& backupPath) {
    if (!backupPath.empty() && !utilDeleteFolder(backupPath, false, false)) {
        Logger::getInstance()->logError(kLogComponent, "Could not delete the backedup folder %s",
                                        backupPath.c_str());
    }
}

void restoreBackup(const std::string& backupPath, const std::string& linkPath) {
    if (!backupPath.empty() && !util_renameFolderToFolder(backupPath, linkPath)) {
        Logger::getInstance()->logError(kLogComponent,
                                        "Error in restoring backedup folder %s to %s",
                                        backupPath.c_str(), linkPath.c_str());
    }
}

} // namespace

bool utilCreateSymlinkFromPathToPath(const std::string& target, const std::string& place) {
    if (!ensureParentFolder(place)) {
        return false;
    }
    Logger* log = Logger::getInstance();
    const std::string linkPath = nimbal::util::deletingPathExtension(place);
    std::string backupPath;
    if (!utilBackupFolderIfExits(linkPath, backupPath, false)) {
        log->logError(kLogComponent, "Failed in backing up folder %s to folder %s",
                      linkPath.c_str(), backupPath.c_str());
        return false;
    }
    log->logInfo(kLogComponent, "Creating symbolic link of %s to folder %s", target.c_str(),
                 linkPath.c_str());
    if (::symlink(target.c_str(), linkPath.c_str()) == 0) {
        deleteBackup(backupPath);
        return true;
    }
    const int number = errno;
    log->logError(kLogComponent,
                  "Error Creating symbolic link for path (%s) to path (%s), Errorno: %d, error "
                  "msg: %s",
                  target.c_str(), linkPath.c_str(), number, std::strerror(number));
    restoreBackup(backupPath, linkPath);
    return false;
}
