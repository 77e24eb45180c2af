/*
 * Answers each query with one stat or lstat call, so a failure of any kind, such as a folder that
 * may not be searched, counts as nothing there.
 */
#include "platform/path_existence.h"

#include <sys/stat.h>

namespace nimbal::platform {

bool somethingAt(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool somethingExistsAt(const std::string& path) {
    return kindFollowingLinks(path) != PathKind::Missing;
}

PathKind kindFollowingLinks(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return PathKind::Missing;
    }
    return S_ISDIR(status.st_mode) ? PathKind::Folder : PathKind::File;
}

} // namespace nimbal::platform
