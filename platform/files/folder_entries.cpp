#include "platform/files/folder_entries.h"

#include "platform/files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace nimbal::platform {
namespace {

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
        const Result<UniqueDir> child = openFolderStream(parentFd, name, FinalLink::Refuse);
        if (child) {
            walk(child->get());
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

namespace {

bool walkOpened(const Result<UniqueDir>& dir,
                const std::function<void(const FolderEntry&)>& visit) {
    if (!dir) {
        return false;
    }
    Walk(visit).walk(dir->get());
    return true;
}

} // namespace

bool walkFolderEntries(const std::string& folder,
                       const std::function<void(const FolderEntry&)>& visit) {
    // The walked folder itself may be reached through a link; only the items
    // below it are never followed.
    return walkOpened(openFolderStream(AT_FDCWD, folder.c_str(), FinalLink::Follow), visit);
}

bool walkFolderEntriesAt(int folder, const std::function<void(const FolderEntry&)>& visit) {
    return walkOpened(openFolderStream(folder, ".", FinalLink::Follow), visit);
}

} // namespace nimbal::platform
