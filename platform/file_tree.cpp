#include "platform/file_tree.h"

#include "platform/folder_listing.h"
#include "platform/path_parts.h"
#include "platform/unique_fd.h"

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

// The entry name a path ends in, refused when it cannot name an entry of its
// parent: "/" would make the *at() calls act on the whole root, and "." or
// ".." are not entries that can be removed.
bool entryNameOf(const std::string& path, std::string& name) {
    name = posixBaseName(path);
    return !name.empty() && name != "/" && name != "." && name != "..";
}

// Only *at() calls use the parent, so it needs no read access: a folder the
// process may write and search but not list still gives up its entries.
UniqueFd openParentFolder(const std::string& path) {
    return UniqueFd(::open(parentPath(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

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

// The entry that `path` names, seen from its open parent folder without
// following a final link: what both removals start from.
struct NamedEntry {
    std::string name;
    UniqueFd parent;
    struct stat status {};
};

Status lookUpEntry(const std::string& path, NamedEntry& entry) {
    if (!entryNameOf(path, entry.name)) {
        return Status{EINVAL, path};
    }
    entry.parent = openParentFolder(path);
    if (!entry.parent || ::fstatat(entry.parent.get(), entry.name.c_str(), &entry.status,
                                   AT_SYMLINK_NOFOLLOW) != 0) {
        return lastError(path);
    }
    return {};
}

} // namespace

Status removeItem(const std::string& path) {
    NamedEntry entry;
    if (Status found = lookUpEntry(path, entry); !found.ok()) {
        return found;
    }
    Removal removal;
    removal.path = path;
    removeEntry(entry.parent.get(), entry.name, removal);
    return std::move(removal.firstFailure);
}

Status removeEmptyFolder(const std::string& path) {
    NamedEntry entry;
    if (Status found = lookUpEntry(path, entry); !found.ok()) {
        return found;
    }
    // rmdir refuses a folder that is not empty, whatever was added since the
    // caller looked; a link goes as a link.
    const int flags = S_ISLNK(entry.status.st_mode) ? 0 : AT_REMOVEDIR;
    if (::unlinkat(entry.parent.get(), entry.name.c_str(), flags) != 0) {
        return lastError(path);
    }
    return {};
}

bool folderHasEntries(const std::string& path) {
    const UniqueDir dir(::opendir(path.c_str()));
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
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
