#include "platform/paths/path_existence.h"

#include "platform/paths/safe_entry.h"

#include <sys/stat.h>

namespace nimbal::platform {

// Asked through the safe walk (safe_path.h), as the acts that follow are: a
// path that only a link root may not follow leads to holds nothing.

bool somethingAt(const std::string& path) {
    return entryStatus(path).ok();
}

bool somethingExistsAt(const std::string& path) {
    return kindFollowingLinks(path) != PathKind::Missing;
}

PathKind kindFollowingLinks(const std::string& path) {
    const Result<struct stat> status = itemStatus(path);
    if (!status) {
        return PathKind::Missing;
    }
    return S_ISDIR(status->st_mode) ? PathKind::Folder : PathKind::File;
}

} // namespace nimbal::platform
