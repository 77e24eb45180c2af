#include <NimbalBridge/util_folder_listing.h>

#include "platform/base/unique_fd.h"
#include "platform/files/folder_listing.h"
#include "platform/paths/safe_path.h"

#include <fcntl.h>
#include <new>
#include <sys/stat.h>

namespace {

bool isFolderFollowingLinks(int folderFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(folderFd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The subfolder names of the open folder, or false when its entries could not
// all be read.
bool readSubfolderNames(int folderFd, std::vector<std::string>& subfolders) {
    std::vector<std::string> entries;
    if (!nimbal::platform::folderEntryNames(folderFd, entries).ok()) {
        return false;
    }
    for (const std::string& name : entries) {
        if (isFolderFollowingLinks(folderFd, name)) {
            subfolders.push_back(name);
        }
    }
    return true;
}

} // namespace

// The folder is reached by the safe walk (platform/paths/safe_path.h), opened once
// and its entries are asked relative to it, so all of them come from the
// same folder even if `path` is replaced meanwhile.
// A folder whose entries cannot be read in full gives false: an empty or
// partial list would claim that subfolders are absent which may be there.
bool utilGetSubFolderList(const std::string& path, std::vector<std::string>& names) {
    if (path.empty()) {
        return false;
    }
    const nimbal::platform::Result<nimbal::platform::UniqueFd> item =
        nimbal::platform::resolveItem(path);
    if (!item) {
        return false;
    }
    const nimbal::platform::UniqueFd folder(
        ::openat(item->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return false;
    }
    try {
        std::vector<std::string> subfolders;
        if (!readSubfolderNames(folder.get(), subfolders)) {
            return false;
        }
        // Moving the names in cannot fail once the room is there.
        names.reserve(names.size() + subfolders.size());
        for (std::string& name : subfolders) {
            names.push_back(std::move(name));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
