#include <NimbalBridge/zuda_helpers.h>

#include "logging/files/files_in_folder.h"
#include "platform/base/unique_fd.h"
#include "platform/machine/os_version.h"
#include "platform/paths/path_existence.h"
#include "platform/paths/safe_entry.h"
#include "platform/paths/safe_path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda {
namespace {

using nimbal::platform::ParentAndName;
using nimbal::platform::Result;
using nimbal::platform::UniqueFd;

// Every path is reached by the safe walk (platform/paths/safe_path.h): the folder
// holding the last name, never through a link that root may not follow.

bool makeEachFolder(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, at);
        const Result<ParentAndName> place = nimbal::platform::resolveParent(prefix);
        // "/" and names ending in ".." are folders there already.
        if (!place && place.error() == EINVAL) {
            continue;
        }
        if (!place ||
            (::mkdirat(place->folder.get(), place->name.c_str(), 0777) != 0 && errno != EEXIST)) {
            return false;
        }
    }
    return folderExitsAtPath(path);
}

} // namespace

bool createDirectoryPath(const std::string& path) {
    return !path.empty() && makeEachFolder(path);
}

bool fileExistsAtPath(const std::string& path) {
    return nimbal::platform::kindFollowingLinks(path) == nimbal::platform::PathKind::File;
}

bool folderExitsAtPath(const std::string& path) {
    return nimbal::platform::kindFollowingLinks(path) == nimbal::platform::PathKind::Folder;
}

bool renamePathToPath(const std::string& from, const std::string& to) {
    return nimbal::platform::renameEntry(from, to).ok();
}

bool getFileSize(const std::string& path, std::int64_t& size) {
    // The item itself, even when it is a link.
    const Result<struct stat> status = nimbal::platform::entryStatus(path);
    if (!status) {
        return false;
    }
    size = static_cast<std::int64_t>(status->st_size);
    return true;
}

namespace {

UniqueFd openIn(const std::string& path, int flags) {
    const Result<ParentAndName> place = nimbal::platform::resolveParent(path);
    return place ? UniqueFd(::openat(place->folder.get(), place->name.c_str(), flags, 0666))
                 : UniqueFd();
}

} // namespace

bool copyContentOfFileToFile(const std::string& source, const std::string& destination) {
    const UniqueFd in = openIn(source, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (!in) {
        return false;
    }
    // The destination sits in a user's folder while we may be root: a link
    // planted there must not redirect the copy.
    const UniqueFd out = openIn(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    return out && detail::copyBlocks(in.get(), out.get());
}

bool utilGetCurrentOSVersion(long& major, long& minor, long& patch) {
    return nimbal::platform::operatingSystemVersion(major, minor, patch);
}

} // namespace zuda
