#include <NimbalBridge/util_files.h>

#include "platform/path_existence.h"

#include <sys/stat.h>

namespace {

enum class Kind { Missing, File, Folder };

// What the path names once a final symbolic link is followed.
Kind kindFollowingLinks(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return Kind::Missing;
    }
    return S_ISDIR(status.st_mode) ? Kind::Folder : Kind::File;
}

} // namespace

namespace nimbal::util {

bool somethingExistsAt(const std::string& path) {
    return kindFollowingLinks(path) != Kind::Missing;
}

} // namespace nimbal::util

bool utilPathExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool utilFileExitsAtPath(const std::string& path) {
    return kindFollowingLinks(path) == Kind::File;
}

bool utilFolderExitsAtPath(const std::string& path) {
    return kindFollowingLinks(path) == Kind::Folder;
}
