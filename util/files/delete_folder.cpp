/*
 * Removes folders, either whatever removeItem takes away or only a folder without entries, and
 * logs the reason when a removal does not happen. An empty path counts as already done and returns
 * true.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_files.h>

#include "platform/file_tree.h"
#include "util/native_utils_log.h"

using nimbal::util::kLogComponent;

bool utilDeleteFolder(const std::string& path, bool /*unused1*/, bool /*unused2*/) {
    if (path.empty()) {
        return true;
    }
    std::string error;
    if (nimbal::platform::removeItem(path, error)) {
        return true;
    }
    Logger::getInstance()->logInfo(
        kLogComponent, "NOTE Could not remove existing backup path. Error %s.", error.c_str());
    return false;
}

bool utilDeleteFolderIfEmpty(const std::string& path) {
    if (path.empty()) {
        return true;
    }
    // A missing path ends here with a warning and false, unlike the empty path above. The check
    // follows links, so a link to a folder passes.
    if (!utilFolderExitsAtPath(path)) {
        Logger::getInstance()->logWarn(
            kLogComponent, "utilDeleteFolderIfEmpty.Not a directory: %s.", path.c_str());
        return false;
    }
    // Looked at before removal, so a folder still in use is logged as information and not as a
    // failed removal.
    if (nimbal::platform::folderHasEntries(path)) {
        Logger::getInstance()->logInfo(
            kLogComponent, "utilDeleteFolderIfEmpty.Files exist at path. %s.", path.c_str());
        return false;
    }
    std::string error;
    if (nimbal::platform::removeEmptyFolder(path, error)) {
        return true;
    }
    Logger::getInstance()->logWarn(kLogComponent,
                                   "utilDeleteFolderIfEmpty.Could not remove path:%s Error:%s.",
                                   path.c_str(), error.c_str());
    return false;
}
