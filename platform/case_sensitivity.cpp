#include "platform/case_sensitivity.h"

#include "platform/path_parts.h"
#include "platform/resolved_path.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace nimbal::platform {
namespace {

// Magic numbers of statfs' f_type (linux/magic.h and the drivers).
constexpr unsigned long kFatMagic = 0x4d44;         // vfat, msdos
constexpr unsigned long kExfatMagic = 0x2011BAB0;   // exfat
constexpr unsigned long kNtfsMagic = 0x5346544e;    // ntfs, the older driver
constexpr unsigned long kNtfs3Magic = 0x7366746e;   // ntfs3
constexpr unsigned int kCaseFoldFlag = 0x40000000U; // FS_CASEFOLD_FL

bool foldsCaseEverywhere(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) {
        return false;
    }
    const auto type = static_cast<unsigned long>(info.f_type);
    return type == kFatMagic || type == kExfatMagic || type == kNtfsMagic || type == kNtfs3Magic;
}

// A file system without per-folder attributes answers the query with an
// error, which means no folding.
bool folderFoldsCase(int folderFd) {
    int flags = 0;
    if (::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) != 0) {
        return false;
    }
    return (static_cast<unsigned int>(flags) & kCaseFoldFlag) != 0;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// The folder that decides for the item: the item itself when it is one,
// otherwise the folder holding the item that a final link leads to.
UniqueFd openDecidingFolder(int itemFd, const struct stat& status, const std::string& path) {
    if (S_ISDIR(status.st_mode)) {
        return UniqueFd(::openat(itemFd, ".", kFolderFlags));
    }
    int error = 0;
    const auto resolved = resolvedPath(path, error);
    if (!resolved) {
        return UniqueFd();
    }
    return UniqueFd(::open(parentPath(*resolved).c_str(), kFolderFlags));
}

} // namespace

std::optional<bool> namesAreCaseSensitive(const std::string& path) {
    const UniqueFd item(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat status {};
    if (!item || ::fstat(item.get(), &status) != 0) {
        return std::nullopt;
    }
    if (foldsCaseEverywhere(item.get())) {
        return false;
    }
    const UniqueFd folder = openDecidingFolder(item.get(), status, path);
    if (!folder) {
        return std::nullopt;
    }
    return !folderFoldsCase(folder.get());
}

} // namespace nimbal::platform
