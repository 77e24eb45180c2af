#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_backup.h>
#include <NimbalBridge/util_files.h>
#include <NimbalBridge/util_links.h>

#include "platform/files/copy_file_data.h"
#include "platform/files/ownership.h"
#include "platform/paths/path_names.h"
#include "platform/paths/safe_entry.h"
#include "platform/paths/safe_path.h"
#include "platform/users/file_identity.h"
#include "platform/users/user_ids.h"
#include "util/native_utils_log.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using nimbal::util::kLogComponent;

// A missing parent is made for the installer's administrators: owner root,
// the administrator group, rwxrwxr-x.
constexpr unsigned int kParentOwner = 0;
constexpr unsigned int kParentGroup = 80;
constexpr unsigned short kParentMode = 0775;

bool ensureParentFolder(const std::string& place) {
    const std::string parent = nimbal::platform::deletingLastPathComponent(place);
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

// Made in the folder that the link's path leads to safely, so that a folder
// on the way swapped for a link cannot put it anywhere else. 0 or the errno.
int makeLink(const std::string& target, const std::string& linkPath) {
    const nimbal::platform::Result<nimbal::platform::ParentAndName> parent =
        nimbal::platform::resolveParent(linkPath);
    if (!parent) {
        return parent.error();
    }
    if (::symlinkat(target.c_str(), parent->folder.get(), parent->name.c_str()) != 0) {
        return errno;
    }
    return 0;
}

} // namespace

bool utilCreateSymlinkFromPathToPath(const std::string& target, const std::string& place) {
    if (!ensureParentFolder(place)) {
        return false;
    }
    Logger* log = Logger::getInstance();
    const std::string linkPath = nimbal::platform::deletingPathExtension(place);
    std::string backupPath;
    if (!utilBackupFolderIfExits(linkPath, backupPath, false)) {
        log->logError(kLogComponent, "Failed in backing up folder %s to folder %s",
                      linkPath.c_str(), backupPath.c_str());
        return false;
    }
    log->logInfo(kLogComponent, "Creating symbolic link of %s to folder %s", target.c_str(),
                 linkPath.c_str());
    const int number = makeLink(target, linkPath);
    if (number == 0) {
        deleteBackup(backupPath);
        return true;
    }
    log->logError(kLogComponent,
                  "Error Creating symbolic link for path (%s) to path (%s), Errorno: %d, error "
                  "msg: %s",
                  target.c_str(), linkPath.c_str(), number, std::strerror(number));
    restoreBackup(backupPath, linkPath);
    return false;
}

namespace {

using nimbal::platform::Result;
using nimbal::platform::Status;
using nimbal::platform::UniqueFd;

void logCopyFailure(const Status& failure, const std::string& source, const std::string& target) {
    Logger::getInstance()->logFatal(
        kLogComponent, "Error Failed to copy. Error(%s). Src file (%s) to dst file(%s).",
        nimbal::platform::describeCopyFailure(failure).c_str(), source.c_str(), target.c_str());
}

struct Destination {
    UniqueFd folder; // O_PATH
    uid_t owner;
};

Result<Destination> openDestination(const std::string& folder) {
    Result<UniqueFd> found = nimbal::platform::resolveItem(folder);
    if (!found) {
        return found.status();
    }
    struct stat status {};
    if (::fstat(found->get(), &status) != 0) {
        return nimbal::platform::lastError();
    }
    if (!S_ISDIR(status.st_mode)) {
        return Status{ENOTDIR};
    }
    return Destination{std::move(*found), status.st_uid};
}

// Root copying into another user's folder reads the source as that user
// (every folder on the way searched, the file opened with their rights):
// what they could not read, the copy must not hand them.
Result<UniqueFd> openSourceFor(const Destination& destination, const std::string& source) {
    const nimbal::platform::UserId self = nimbal::platform::effectiveUserId();
    if (self != 0 || destination.owner == self) {
        return nimbal::platform::openFileToCopy(source);
    }
    const nimbal::platform::FileIdentity asOwner(destination.owner);
    if (!asOwner.active()) {
        return Status{EPERM};
    }
    return nimbal::platform::openFileToCopy(source);
}

// As utilDeleteFileIfExitsAtPath decides, in the folder reached: a file, or
// a link that leads to one, goes; a folder, or a link to one or to nothing,
// stays where it is.
bool removeOldTarget(int folderFd, const std::string& name, const std::string& target) {
    struct stat status {};
    if (::fstatat(folderFd, name.c_str(), &status, 0) != 0 || S_ISDIR(status.st_mode) ||
        ::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT) {
        return true;
    }
    Logger* log = Logger::getInstance();
    log->logFatal(kLogComponent, "Error in utilDeleteFileIfExitsAtPath %s. error %s",
                  target.c_str(), nimbal::platform::lastError(target).describe().c_str());
    log->logFatal(kLogComponent, "unable to delete dst file (%s).", target.c_str());
    return false;
}

bool copyIntoFolder(const Destination& destination, const std::string& source,
                    const std::string& name, const std::string& target) {
    const Result<UniqueFd> input = openSourceFor(destination, source);
    const int folderFd = destination.folder.get();
    // Copying a file into the folder that holds it would delete the only copy
    // before reading it; it is in place already.
    if (input && nimbal::platform::isSameFile(input->get(), folderFd, name)) {
        return true;
    }
    if (!removeOldTarget(folderFd, name, target)) {
        return false;
    }
    const Status copied =
        input ? nimbal::platform::copyFileToNewItem(input->get(), folderFd, name) : input.status();
    if (!copied.ok()) {
        logCopyFailure(copied, source, target);
        return false;
    }
    return true;
}

// As utilFileExitsAtPath and utilFolderExitsAtPath, but a path whose walk
// the root-in-a-user's-home rule stops counts as there: the copy then fails
// and says why.
bool presentAs(const std::string& path, bool folder) {
    const Result<struct stat> item = nimbal::platform::itemStatus(path);
    return item ? S_ISDIR(item->st_mode) == folder : nimbal::platform::isUnsafeLink(item.status());
}

} // namespace

bool utilCopySrcFileToDstFolder(const std::string& source, const std::string& folder,
                                bool /*unused*/) {
    Logger* log = Logger::getInstance();
    if (!presentAs(source, false)) {
        log->logFatal(kLogComponent, "Error Src file (%s) does not exits.", source.c_str());
        return false;
    }
    if (!presentAs(folder, true)) {
        log->logFatal(kLogComponent,
                      "Error Failed to copy src file to dst (%s) ... either dst does not exits or "
                      "not a folder.",
                      folder.c_str());
        return false;
    }
    const std::string name = nimbal::platform::lastPathComponent(source);
    const std::string target = nimbal::platform::appendingPathComponent(folder, name);
    const Result<Destination> destination = openDestination(folder);
    if (!destination) {
        logCopyFailure(destination.status(), source, target);
        return false;
    }
    return copyIntoFolder(*destination, source, name, target);
}

namespace {

constexpr unsigned int kSystemOwner = 0;
constexpr unsigned int kSystemGroup = 0;

void warnOwnerNotChanged(const nimbal::platform::Status& failure) {
    Logger::getInstance()->logWarn(
        kLogComponent, "Failed to change owner and group. Errorno (%d) error msg(%s) for ptah %s.",
        failure.error, std::strerror(failure.error), failure.path.c_str());
}

void giveToSystemOwner(const nimbal::platform::TreeItem& item) {
    const nimbal::platform::Status changed =
        nimbal::platform::changeItemOwner(item, kSystemOwner, kSystemGroup);
    if (!changed.ok()) {
        warnOwnerNotChanged(changed);
    }
}

// A folder whose contents the walk could not read (no descriptor left, say)
// leaves part of the tree with its old owner: the call must not report the
// tree as handed over.
void warnTreeNotWalked(const std::string& root, const nimbal::platform::TreeItem& folder) {
    Logger::getInstance()->logWarn(kLogComponent,
                                   "Failed to walk the whole tree of %s. Errorno (%d) error "
                                   "msg(%s) for path %s.",
                                   root.c_str(), folder.unreadContents,
                                   std::strerror(folder.unreadContents), folder.path.c_str());
}

} // namespace

bool utilChown(const std::string& root) {
    bool whole = true;
    const nimbal::platform::Status walked =
        nimbal::platform::walkTreeOnOneDevice(root, [&](const nimbal::platform::TreeItem& item) {
            if (item.unreadContents != 0 && whole) {
                warnTreeNotWalked(root, item);
                whole = false;
            }
            giveToSystemOwner(item);
        });
    if (walked.ok()) {
        return whole;
    }
    // A root that is missing is one item that could not be changed; a way to
    // it through a link the walk must not follow leaves no tree to walk.
    if (!root.empty() && !nimbal::platform::isUnsafeLink(walked)) {
        warnOwnerNotChanged(walked);
        return true;
    }
    Logger::getInstance()->logWarn(kLogComponent, "Failed to open fts stream. %s.", root.c_str());
    return false;
}
