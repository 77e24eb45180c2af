#include "platform/paths/safe_entry.h"

#include "platform/paths/path_parts.h"
#include "platform/paths/safe_path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

Result<struct stat> statusOf(int item) {
    struct stat status {};
    if (::fstatat(item, "", &status, AT_EMPTY_PATH) != 0) {
        return lastError();
    }
    return status;
}

// The system answers ENOENT for an empty path, which the walk would take for
// the working folder; "a/." names a itself to the walk, but no entry of a's
// parent to the system.
Result<ParentAndName> parentAndName(const std::string& path) {
    if (path.empty()) {
        return Status{ENOENT};
    }
    if (const std::string last = posixBaseName(path); last == "." || last == "..") {
        return Status{EINVAL};
    }
    return resolveParent(path);
}

// A trailing slash asks for a folder, at the entry as at the path.
std::string entryName(const ParentAndName& at, const std::string& path) {
    return path.back() == '/' ? at.name + '/' : at.name;
}

} // namespace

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
    if (::fstatat(at->folder.get(), at->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return lastError();
    }
    return status;
}

Result<struct stat> itemStatus(const std::string& path) {
    if (path.empty()) {
        return Status{ENOENT};
    }
    const Result<UniqueFd> item = resolveItem(path);
    if (!item) {
        return item.status();
    }
    Result<struct stat> status = statusOf(item->get());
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
    if (::renameat(source->folder.get(), entryName(*source, from).c_str(), target->folder.get(),
                   entryName(*target, to).c_str()) != 0) {
        return lastError();
    }
    return {};
}

Status removeNonFolder(const std::string& path) {
    const Result<ParentAndName> at = parentAndName(path);
    if (!at) {
        return Status{at.error(), path};
    }
    // Without AT_REMOVEDIR the system refuses a folder with EISDIR in the
    // same step that would remove anything else.
    if (::unlinkat(at->folder.get(), at->name.c_str(), 0) != 0) {
        return lastError(path);
    }
    return {};
}

} // namespace nimbal::platform
