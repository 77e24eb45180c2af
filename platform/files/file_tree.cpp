#include "platform/files/file_tree.h"

#include "platform/base/unique_fd.h"
#include "platform/files/folder_listing.h"
#include "platform/paths/path_parts.h"
#include "platform/paths/safe_path.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nimbal::platform {
namespace {

std::atomic<test_seam::FolderHook> folderHook{nullptr};

// The path of the entry the walk is at, one buffer for the whole tree that
// grows by a name on the way down and is cut back on the way up, and the
// first failure; the walk goes on so that everything that can go does go.
struct Removal {
    std::string path;
    Status firstFailure;

    void fail(int errnum) {
        // Something that vanished meanwhile is as good as removed.
        if (errnum != ENOENT && firstFailure.ok()) {
            firstFailure = Status{errnum, path};
        }
    }
};

void removeEntry(int parentFd, const std::string& name, Removal& removal);

// The path of the open folder `folderFd` is `removal.path`, and is again
// when this returns.
void emptyFolder(int folderFd, Removal& removal) {
    std::vector<std::string> names;
    const Status listed = folderEntryNames(folderFd, names);
    if (!listed.ok()) {
        removal.fail(listed.error);
    }
    const std::size_t mark = removal.path.size();
    for (const std::string& name : names) {
        removal.path += '/';
        removal.path += name;
        removeEntry(folderFd, name, removal);
        removal.path.resize(mark);
    }
}

void unlinkEntry(int parentFd, const std::string& name, int flags, Removal& removal) {
    if (::unlinkat(parentFd, name.c_str(), flags) != 0) {
        removal.fail(errno);
    }
}

// Removes the entry `name` of the open folder `parentFd`, whose path is
// `removal.path`. A folder is opened without following a link, so one that
// was swapped for a link since it was looked at is removed as the link it now
// is.
void removeEntry(int parentFd, const std::string& name, Removal& removal) {
    struct stat status {};
    if (::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        removal.fail(errno);
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        unlinkEntry(parentFd, name, 0, removal);
        return;
    }
    if (const test_seam::FolderHook hook = folderHook.load()) {
        hook(removal.path);
    }
    const Result<UniqueFd> folder = openFolder(parentFd, name.c_str(), FinalLink::Refuse);
    if (!folder) {
        if (folder.error() == ELOOP || folder.error() == ENOTDIR) {
            unlinkEntry(parentFd, name, 0, removal);
        } else {
            removal.fail(folder.error());
        }
        return;
    }
    emptyFolder(folder->get(), removal);
    unlinkEntry(parentFd, name, AT_REMOVEDIR, removal);
}

// The folder holding the entry `path` names, reached by the safe walk
// (safe_path.h): a folder on the way that a user swapped for a link to the
// system's folders fails the removal instead of redirecting it. A path
// ending in "." or ".." names no entry that could be removed ("a/." is not
// a), and "/" has no folder holding it.
Result<ParentAndName> parentOf(const std::string& path) {
    if (const std::string last = posixBaseName(path); last == "." || last == "..") {
        return Status{EINVAL, path};
    }
    Result<ParentAndName> at = resolveParent(path);
    if (!at) {
        return Status{at.error(), path};
    }
    return at;
}

} // namespace

Status removeItemAt(int folder, const std::string& name, const std::string& path) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return lastError(path);
    }
    Removal removal;
    removal.path = path;
    removeEntry(folder, name, removal);
    return std::move(removal.firstFailure);
}

Status removeItem(const std::string& path) {
    const Result<ParentAndName> at = parentOf(path);
    if (!at) {
        return at.status();
    }
    return removeItemAt(at->folder.get(), at->name, path);
}

Status removeEmptyFolder(const std::string& path) {
    const Result<ParentAndName> at = parentOf(path);
    if (!at) {
        return at.status();
    }
    struct stat status {};
    if (::fstatat(at->folder.get(), at->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return lastError(path);
    }
    // rmdir refuses a folder that is not empty, whatever was added since the
    // caller looked; a link goes as a link.
    const int flags = S_ISLNK(status.st_mode) ? 0 : AT_REMOVEDIR;
    if (::unlinkat(at->folder.get(), at->name.c_str(), flags) != 0) {
        return lastError(path);
    }
    return {};
}

bool folderHasEntries(const std::string& path) {
    const Result<UniqueFd> item = resolveItem(path);
    if (!item) {
        return false;
    }
    const Result<UniqueDir> dir = openFolderStream(item->get(), ".", FinalLink::Follow);
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir->get())) {
        if (!isDotOrDotDot(entry->d_name)) {
            return true;
        }
    }
    return false;
}

namespace test_seam {

void beforeOpeningFolder(FolderHook hook) {
    folderHook.store(hook);
}

} // namespace test_seam
} // namespace nimbal::platform
