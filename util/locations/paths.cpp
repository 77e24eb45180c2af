#include <NimbalBridge/util_locations.h>

#include "platform/home_folder.h"
#include "util/files_existence.h"
#include "util/path_names.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// "~" and a leading "~/" stand for the effective user's home folder.
std::string expandingTilde(const std::string& path) {
    if (path != "~" && path.rfind("~/", 0) != 0) {
        return path;
    }
    const std::string home = nimbal::platform::userDomainFolder(false);
    return home == "/" && path.size() > 1 ? path.substr(1) : home + path.substr(1);
}

// The path itself or its closest existing ancestor; empty when a relative
// path runs out of components first.
std::string nearestExistingItem(std::string path) {
    while (!path.empty() && !nimbal::util::somethingExistsAt(path)) {
        std::string parent = nimbal::util::deletingLastPathComponent(path);
        if (parent == path) {
            return {};
        }
        path = std::move(parent);
    }
    return path;
}

} // namespace

// The effective ids decide, not the real ones: a set-uid installer creates
// and writes with its effective ids, so that is what the answer must predict.
bool utilIsCreatableWritablePath(const char* path, std::string& existingPath) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    std::string found = nearestExistingItem(expandingTilde(path));
    if (found.empty() ||
        ::faccessat(AT_FDCWD, found.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
        return false;
    }
    existingPath = std::move(found);
    return true;
}
