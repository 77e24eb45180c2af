#include <NimbalBridge/zuda_helpers.h>

#include "platform/descriptor_io.h"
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

constexpr std::size_t kCopyBlock = 4096;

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
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    size = static_cast<std::int64_t>(st.st_size);
    return true;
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
    if (!out) {
        return false;
    }
    // A copy that lost blocks is a failed copy: the log is emptied only
    // after its segment holds all of it, so a full disk costs no records.
    char block[kCopyBlock];
    for (;;) {
        const nimbal::platform::Result<std::size_t> got =
            nimbal::platform::readRetrying(in.get(), block, sizeof block);
        if (!got) {
            return false;
        }
        if (*got > 0 && !nimbal::platform::writeAll(out.get(), block, *got).ok()) {
            return false;
        }
        if (*got < sizeof block) {
            return true;
        }
    }
}

bool utilGetCurrentOSVersion(long& major, long& minor, long& patch) {
    return nimbal::platform::operatingSystemVersion(major, minor, patch);
}

} // namespace zuda
