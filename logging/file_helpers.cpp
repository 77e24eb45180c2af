#include <NimbalBridge/zuda_helpers.h>

#include "logging/files_in_folder.h"
#include "platform/os_version.h"
#include "platform/path_existence.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda {
namespace {

using nimbal::platform::UniqueFd;

bool makeEachFolder(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') {
            continue;
        }
        const std::string prefix = path.substr(0, at);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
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
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool getFileSize(const std::string& path, std::int64_t& size) {
    return detail::sizeOfItemIn(AT_FDCWD, path, size);
}

bool copyContentOfFileToFile(const std::string& source, const std::string& destination) {
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in) {
        return false;
    }
    // The destination sits in a user's folder while we may be root: a link
    // planted there must not redirect the copy.
    const UniqueFd out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    return out && detail::copyBlocks(in.get(), out.get());
}

bool utilGetCurrentOSVersion(long& major, long& minor, long& patch) {
    return nimbal::platform::operatingSystemVersion(major, minor, patch);
}

} // namespace zuda
