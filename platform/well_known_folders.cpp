#include "platform/well_known_folders.h"

#include <NimbalBridge/system_root.h>

#include <cerrno>
#include <sys/stat.h>

namespace nimbal::platform {
namespace {

const char* fixedPathOf(WellKnownFolder folder) {
    switch (folder) {
    case WellKnownFolder::SystemDiskApplicationSupport:
    case WellKnownFolder::LocalApplicationSupport:
        return "/Library/Application Support";
    case WellKnownFolder::LocalApplications:
        return "/Applications";
    case WellKnownFolder::LocalUtilities:
        return "/Applications/Utilities";
    }
    return "/";
}

// 0 when a folder stands at `path`, else the reason there is none.
int folderError(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return errno;
    }
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The folders are the machine's, for every user to read: a folder made here
// gets 0755 whatever the caller's umask.
bool makeSharedFolder(const std::string& path) {
    constexpr mode_t kSharedFolderMode = 0755;
    if (::mkdir(path.c_str(), kSharedFolderMode) != 0) {
        return false;
    }
    (void)::chmod(path.c_str(), kSharedFolderMode);
    return true;
}

// Makes `path` and every missing ancestor, leaving existing folders as they
// are. 0 when a folder stands at `path` afterwards.
int makeFolderPath(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        (void)makeSharedFolder(path.substr(0, slash));
    }
    if (makeSharedFolder(path)) {
        return 0;
    }
    const int made = errno;
    const int found = folderError(path);
    return found == 0 || found == ENOTDIR ? found : made;
}

} // namespace

FolderLookup findWellKnownFolder(WellKnownFolder folder, bool create) {
    FolderLookup lookup;
    const std::string path = underSystemRoot(fixedPathOf(folder));
    lookup.error = create ? makeFolderPath(path) : folderError(path);
    if (lookup.error == 0) {
        lookup.path = path;
    }
    return lookup;
}

} // namespace nimbal::platform
