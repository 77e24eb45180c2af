/*
 * Walks a folder tree depth first and hands each item to a callback before going into it.
 * walkFolderEntries opens the top folder and passes its stream to Walk, whose walk and descend
 * call each other once per level. All levels share one path buffer, and each level keeps its own
 * stream open until its contents are done, so depth costs descriptors.
 */
#include "platform/folder_entries.h"

#include "platform/folder_listing.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace nimbal::platform {
namespace {

// O_NOFOLLOW makes the open fail if a link has taken the folder's place since its kind was
// checked.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

UniqueDir openFolderAt(int parentFd, const char* name) {
    UniqueFd fd;
    do {
        fd.reset(::openat(parentFd, name, kFolderOpenFlags));
    } while (!fd && errno == EINTR);
    if (!fd) {
        return nullptr;
    }
    UniqueDir dir(::fdopendir(fd.get()));
    if (dir) {
        // The stream owns the descriptor from here; keeping it in fd as well would close it twice.
        // After a failed fdopendir, fd still closes it.
        fd.release();
    }
    return dir;
}

// Whether the entry is a real folder (never a link to one); the status is asked
// only when the listing does not give the kind.
bool isRealFolder(int folderFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    struct stat status {};
    return ::fstatat(folderFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

class Walk {
public:
    explicit Walk(const std::function<void(const FolderEntry&)>& visit) : visit_(visit) {}

    void walk(DIR* dir) {
        const int fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (isDotOrDotDot(entry->d_name)) {
                continue;
            }
            // Remembers the parent's length: at "a" (1), entry "b" makes "a/b", and the resize to
            // 1 restores "a" for the next sibling.
            const std::size_t mark = relative_.size();
            if (mark != 0) {
                relative_ += '/';
            }
            relative_ += entry->d_name;
            visit_(FolderEntry(fd, entry->d_name, relative_));
            if (isRealFolder(fd, *entry)) {
                descend(fd, entry->d_name);
            }
            relative_.resize(mark);
        }
    }

private:
    void descend(int parentFd, const char* name) {
        // A null stream, as when descriptors run out, skips this folder's contents while its
        // siblings are still visited.
        const UniqueDir child = openFolderAt(parentFd, name);
        if (child) {
            walk(child.get());
        }
    }

    const std::function<void(const FolderEntry&)>& visit_;
    std::string relative_;
};

} // namespace

bool FolderEntry::existsFollowingLinks() const {
    struct stat status {};
    return ::fstatat(folderFd_, name_, &status, 0) == 0;
}

bool walkFolderEntries(const std::string& folder,
                       const std::function<void(const FolderEntry&)>& visit) {
    // The walked folder itself may be reached through a link; only the items
    // below it are never followed.
    UniqueFd fd;
    do {
        fd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } while (!fd && errno == EINTR);
    if (!fd) {
        return false;
    }
    const UniqueDir dir(::fdopendir(fd.get()));
    if (!dir) {
        return false;
    }
    fd.release();
    Walk(visit).walk(dir.get());
    return true;
}

} // namespace nimbal::platform
