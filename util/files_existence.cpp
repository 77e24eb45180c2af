/*
 * Finds out what a path names and renames entries. The yes-or-no checks call stat or lstat on the
 * path and turn every error into a plain answer. The status and rename functions instead resolve
 * the path through the platform layer, work from the descriptor it returns, and hand the error
 * code back to the caller.
 */
#include <NimbalBridge/util_files.h>

#include "platform/safe_path.h"
#include "util/files_existence.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using nimbal::platform::ParentAndName;
using nimbal::platform::Result;
using nimbal::platform::Status;
using nimbal::platform::UniqueFd;

enum class Kind { Missing, File, Folder };

// What the path names once a final symbolic link is followed.
Kind kindFollowingLinks(const std::string& path) {
    struct stat status {};
    // Every stat failure counts as Missing, a dangling link or a denied folder included. Whatever
    // exists and is not a folder counts as File, so a device or a socket does too.
    if (::stat(path.c_str(), &status) != 0) {
        return Kind::Missing;
    }
    return S_ISDIR(status.st_mode) ? Kind::Folder : Kind::File;
}

Result<struct stat> statusOf(int item) {
    struct stat status {};
    // The empty name with AT_EMPTY_PATH asks about the open descriptor itself, so the path is not
    // walked a second time.
    if (::fstatat(item, "", &status, AT_EMPTY_PATH) != 0) {
        return nimbal::platform::lastError();
    }
    return status;
}

// The system answers ENOENT for an empty path; the walk would take it for
// the working folder.
Result<ParentAndName> parentAndName(const std::string& path) {
    if (path.empty()) {
        return Status{ENOENT};
    }
    return nimbal::platform::resolveParent(path);
}

// A trailing slash asks for a folder, at the entry as at the path.
std::string entryName(const ParentAndName& at, const std::string& path) {
    // For "a/b/" the name "b" becomes "b/". back() needs a non-empty path, which holds because
    // parentAndName has already refused an empty one.
    return path.back() == '/' ? at.name + '/' : at.name;
}

} // namespace

namespace nimbal::util {

bool somethingExistsAt(const std::string& path) {
    return kindFollowingLinks(path) != Kind::Missing;
}

Result<struct stat> entryStatus(const std::string& path) {
    if (!path.empty() && path.back() == '/') {
        return itemStatus(path);
    }
    const Result<ParentAndName> at = parentAndName(path);
    // "/", "." and ".." name folders, never a link of their parent's.
    if (!at && at.error() == EINVAL) {
        return itemStatus(path);
    }
    if (!at) {
        return at.status();
    }
    struct stat status {};
    // The final link is not followed, so a dangling link still yields a status here.
    if (::fstatat(at->folder.get(), at->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return platform::lastError();
    }
    return status;
}

Result<struct stat> itemStatus(const std::string& path) {
    if (path.empty()) {
        return Status{ENOENT};
    }
    const Result<UniqueFd> item = platform::resolveItem(path);
    if (!item) {
        return item.status();
    }
    Result<struct stat> status = statusOf(item->get());
    // The descriptor carries no trace of the trailing slash, so "file/" has to be refused here.
    if (status && path.back() == '/' && !S_ISDIR(status->st_mode)) {
        return Status{ENOTDIR};
    }
    return status;
}

Status renameEntry(const std::string& from, const std::string& to) {
    const Result<ParentAndName> source = parentAndName(from);
    if (!source) {
        return source.status();
    }
    const Result<ParentAndName> target = parentAndName(to);
    if (!target) {
        return target.status();
    }
    // Both parent folders stay open until the call is done, so the names are looked up in the
    // folders already resolved even if a path changes meanwhile.
    if (::renameat(source->folder.get(), entryName(*source, from).c_str(), target->folder.get(),
                   entryName(*target, to).c_str()) != 0) {
        return platform::lastError();
    }
    return {};
}

} // namespace nimbal::util

bool utilPathExists(const std::string& path) {
    struct stat status {};
    // lstat sees the link itself, so a dangling link exists here but is Missing to the two checks
    // below.
    return ::lstat(path.c_str(), &status) == 0;
}

bool utilFileExitsAtPath(const std::string& path) {
    return kindFollowingLinks(path) == Kind::File;
}

bool utilFolderExitsAtPath(const std::string& path) {
    return kindFollowingLinks(path) == Kind::Folder;
}
