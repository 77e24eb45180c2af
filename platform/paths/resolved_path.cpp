#include "platform/paths/resolved_path.h"

#include "platform/paths/safe_path.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::platform {

Result<std::string> resolvedPath(const std::string& path) {
    if (path.empty()) {
        return Status{ENOENT};
    }
    const Result<UniqueFd> item = resolveItem(path);
    if (!item) {
        return item.status();
    }
    struct stat status {};
    if (::fstat(item->get(), &status) != 0) {
        return lastError();
    }
    if (path.back() == '/' && !S_ISDIR(status.st_mode)) {
        return Status{ENOTDIR};
    }
    // The system names the item the walk reached; a path longer than it
    // can name fails with ENAMETOOLONG, as realpath does.
    const std::string self = "/proc/self/fd/" + std::to_string(item->get());
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(self.c_str(), text.data(), text.size());
    if (length < 0) {
        return lastError();
    }
    if (static_cast<std::size_t>(length) >= text.size()) {
        return Status{ENAMETOOLONG};
    }
    text.resize(static_cast<std::size_t>(length));
    // An item outside the process's root folder has no path from it.
    if (text.empty() || text[0] != '/') {
        return Status{ENOENT};
    }
    return text;
}

} // namespace nimbal::platform
