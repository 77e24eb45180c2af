#include <NimbalBridge/util_base64.h>
#include <NimbalBridge/util_locations.h>
#include <NimbalBridge/util_user_folder.h>

#include "platform/locations/home_folder.h"
#include "platform/paths/path_existence.h"
#include "platform/paths/path_names.h"
#include "platform/text/utf8_check.h"

#include <fcntl.h>
#include <optional>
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
    while (!path.empty() && !nimbal::platform::somethingExistsAt(path)) {
        std::string parent = nimbal::platform::deletingLastPathComponent(path);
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

bool utilRemoveFileSpec(std::string& path) {
    if (!nimbal::platform::isValidUtf8(path)) {
        return false;
    }
    path = nimbal::platform::deletingLastPathComponent(path);
    return true;
}

namespace {

constexpr const char* kUsfTail = "/Orvane/ZUDA/Tamis/";

// A folder named by a fresh UUID below `parent`; nothing when no UUID could
// be made, as a fixed name would be shared by every caller.
std::optional<std::string> freshFolderBelow(const std::string& parent) {
    std::string uuid;
    if (!utilGetUUIDString(uuid)) {
        return std::nullopt;
    }
    return parent + "/" + uuid;
}

bool takeIfUsable(const std::optional<std::string>& root, std::string& path) {
    if (!root) {
        return false;
    }
    const std::string candidate = *root + kUsfTail;
    std::string existing;
    if (!utilIsCreatableWritablePath(candidate.c_str(), existing)) {
        return false;
    }
    path = candidate;
    return true;
}

} // namespace

// The candidates are tried one after the other; a later one is not even
// named when an earlier one will do, so a fresh UUID is made only when needed.
bool utilGetUSFPath(std::string& path) {
    std::string home;
    utilGetUserFolderPath(home);
    return takeIfUsable(home + "/Applications", path) ||
           takeIfUsable(home + "/Library/Application Support", path) ||
           takeIfUsable(freshFolderBelow("/tmp"), path) ||
           takeIfUsable(freshFolderBelow(home), path);
}

bool utilGetUSfPathFromTamisPath(const std::string& tamisPath, std::string& path) {
    path = nimbal::platform::deletingLastPathComponent(tamisPath);
    return true;
}
