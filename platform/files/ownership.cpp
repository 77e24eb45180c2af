#include "platform/files/ownership.h"

#include "platform/files/folder_listing.h"
#include "platform/paths/safe_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nimbal::platform {
namespace {

struct Walk {
    const std::function<void(const TreeItem&)>& visit;
    dev_t device = 0;
    std::string path;
};

// The folder `name` of `folderFd`, opened only if it is still the folder that
// `seen` describes (same device, same inode) and never through a link. A
// folder that is gone, or is another item now, is no longer part of the
// tree: ENOENT.
Result<UniqueFd> openSameFolder(int folderFd, const char* name, const struct stat& seen) {
    Result<UniqueFd> folder = openFolder(folderFd, name, FinalLink::Refuse);
    if (!folder) {
        return folder.error() == ELOOP || folder.error() == ENOTDIR ? Status{ENOENT}
                                                                    : folder.status();
    }
    struct stat now {};
    if (::fstat(folder->get(), &now) != 0) {
        return lastError();
    }
    if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) {
        return Status{ENOENT};
    }
    return folder;
}

void walkItem(Walk& walk, int folderFd, const char* name);

// The errno that kept part of the folder unread, or 0; a folder that cannot
// be listed in full is walked as far as it was read.
int walkFolderContents(Walk& walk, int folderFd) {
    std::vector<std::string> names;
    const Status listed = folderEntryNames(folderFd, names);
    const std::size_t mark = walk.path.size();
    for (const std::string& name : names) {
        walk.path.resize(mark);
        if (walk.path.empty() || walk.path.back() != '/') {
            walk.path += '/';
        }
        walk.path += name;
        walkItem(walk, folderFd, name.c_str());
    }
    walk.path.resize(mark);
    return listed.error;
}

// The contents of a folder on the walk's device; the errno that kept them
// unread, or 0.
int walkFolderOnDevice(Walk& walk, int folderFd, const char* name, const struct stat& seen) {
    const Result<UniqueFd> folder = openSameFolder(folderFd, name, seen);
    if (!folder) {
        return folder.error() == ENOENT ? 0 : folder.error();
    }
    return walkFolderContents(walk, folder->get());
}

// Visits one item; a folder on the walk's device is entered between its two
// visits, one on another device only visited.
void walkItem(Walk& walk, int folderFd, const char* name) {
    struct stat seen {};
    const bool isFolder =
        ::fstatat(folderFd, name, &seen, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(seen.st_mode);
    walk.visit(TreeItem{folderFd, name, walk.path});
    if (!isFolder) {
        return;
    }
    const int unread =
        seen.st_dev == walk.device ? walkFolderOnDevice(walk, folderFd, name, seen) : 0;
    walk.visit(TreeItem{folderFd, name, walk.path, unread});
}

} // namespace

Status walkTreeOnOneDevice(int folderFd, const std::string& name, const std::string& path,
                           const std::function<void(const TreeItem& item)>& visit) {
    Walk walk{visit, 0, path};
    struct stat rootStatus {};
    if (::fstatat(folderFd, name.c_str(), &rootStatus, AT_SYMLINK_NOFOLLOW) == 0) {
        walk.device = rootStatus.st_dev;
    }
    walkItem(walk, folderFd, name.c_str());
    return {};
}

Status walkTreeOnOneDevice(const std::string& root,
                           const std::function<void(const TreeItem& item)>& visit) {
    if (root.empty()) {
        return Status{ENOENT};
    }
    Result<ParentAndName> parent = resolveParent(root);
    if (parent) {
        return walkTreeOnOneDevice(parent->folder.get(), parent->name, root, visit);
    }
    if (parent.error() != EINVAL) {
        return Status{parent.error(), root};
    }
    // "/" and a root ending in "." or ".." have no name in a parent; the
    // folder is its own ".".
    const Result<UniqueFd> folder = resolveItem(root);
    if (!folder) {
        return Status{folder.error(), root};
    }
    return walkTreeOnOneDevice(folder->get(), ".", root, visit);
}

Status changeItemOwner(const TreeItem& item, unsigned int user, unsigned int group) {
    if (::fchownat(item.folderFd, item.name, user, group, AT_SYMLINK_NOFOLLOW) != 0) {
        return lastError(item.path);
    }
    return {};
}

} // namespace nimbal::platform
