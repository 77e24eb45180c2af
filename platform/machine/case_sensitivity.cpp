#include "platform/machine/case_sensitivity.h"

#include "platform/base/unique_fd.h"
#include "platform/machine/mount_table.h"
#include "platform/paths/path_parts.h"
#include "platform/paths/resolved_path.h"
#include "platform/paths/safe_path.h"

#include <algorithm>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace nimbal::platform {
namespace {

constexpr unsigned int kCaseFoldFlag = 0x40000000U; // FS_CASEFOLD_FL

// Whether the comma-separated `options` hold `option` as a whole entry.
bool hasOption(const std::string& options, const std::string& option) {
    std::string::size_type start = 0;
    while (start <= options.size()) {
        const auto comma = std::min(options.find(',', start), options.size());
        if (options.compare(start, comma - start, option) == 0) {
            return true;
        }
        start = comma + 1;
    }
    return false;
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
    const Result<std::string> resolved = resolvedPath(path);
    if (!resolved) {
        return UniqueFd();
    }
    const Result<UniqueFd> parent = resolveItem(parentPath(*resolved));
    return parent ? UniqueFd(::openat(parent->get(), ".", kFolderFlags)) : UniqueFd();
}

} // namespace

bool fileSystemFoldsCase(const std::string& type, const std::string& superOptions) {
    if (type == "ntfs3") {
        // ntfs3 tells case apart unless it was told not to.
        return hasOption(superOptions, "nocase");
    }
    return type == "vfat" || type == "msdos" || type == "exfat" || type == "ntfs";
}

bool tellsCaseApart(const std::string& type, const std::string& superOptions,
                    bool folderFoldsCase) {
    return !fileSystemFoldsCase(type, superOptions) && !folderFoldsCase;
}

std::optional<bool> namesAreCaseSensitive(const std::string& path) {
    const Result<UniqueFd> item = resolveItem(path);
    struct stat status {};
    if (!item || ::fstat(item->get(), &status) != 0) {
        return std::nullopt;
    }
    const Result<MountedVolume> volume = volumeOfPath(path);
    if (!volume) {
        return std::nullopt;
    }
    if (fileSystemFoldsCase(volume->type, volume->superOptions)) {
        return false;
    }
    const UniqueFd folder = openDecidingFolder(item->get(), status, path);
    if (!folder) {
        return std::nullopt;
    }
    return tellsCaseApart(volume->type, volume->superOptions, folderFoldsCase(folder.get()));
}

} // namespace nimbal::platform
