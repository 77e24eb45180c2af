/*
 * Restores through the same rename, including its clearing of `to`.
 */
#include <NimbalBridge/util_backup.h>

bool utilRestoreFolder(const std::string& from, const std::string& to) {
    return util_renameFolderToFolder(from, to);
}
