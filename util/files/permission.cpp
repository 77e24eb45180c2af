#include <NimbalBridge/util_files.h>

#include <fcntl.h>
#include <unistd.h>

bool utilFolderHasPermission(const std::string& path, const PermissionType& type) {
    if (!utilFolderExitsAtPath(path)) {
        return false;
    }
    // The effective ids decide, as they do for the opens that follow.
    const int access = type == PERMISSION_READ ? R_OK : W_OK;
    return ::faccessat(AT_FDCWD, path.c_str(), access, AT_EACCESS) == 0;
}
