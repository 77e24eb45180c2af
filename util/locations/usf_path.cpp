#include <NimbalBridge/util_base64.h>
#include <NimbalBridge/util_locations.h>
#include <NimbalBridge/util_user_folder.h>

#include "util/path_names.h"

#include <optional>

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
    path = nimbal::util::deletingLastPathComponent(tamisPath);
    return true;
}
