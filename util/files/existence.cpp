#include <NimbalBridge/util_files.h>

#include "platform/paths/path_existence.h"

using nimbal::platform::kindFollowingLinks;
using nimbal::platform::PathKind;

bool utilPathExists(const std::string& path) {
    return nimbal::platform::somethingAt(path);
}

bool utilFileExitsAtPath(const std::string& path) {
    return kindFollowingLinks(path) == PathKind::File;
}

bool utilFolderExitsAtPath(const std::string& path) {
    return kindFollowingLinks(path) == PathKind::Folder;
}
