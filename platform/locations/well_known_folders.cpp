#include "platform/locations/well_known_folders.h"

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

// Ok when a folder stands at `path`, else the reason there is none.
Status folderAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return lastError();
    }
    return S_ISDIR(st.st_mode) ? Status{} : Status{ENOTDIR};
}

// The folders are the machine's, for every user to read: a folder made here
// gets 0755 whatever the caller's umask.
Status makeSharedFolder(const std::string& path) {
    constexpr mode_t kSharedFolderMode = 0755;
    if (::mkdir(path.c_str(), kSharedFolderMode) != 0) {
        return lastError();
    }
    (void)::chmod(path.c_str(), kSharedFolderMode);
    return {};
}

// Makes `path` and every missing ancestor, leaving existing folders as they
// are. Ok when a folder stands at `path` afterwards.
Status makeFolderPath(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        (void)makeSharedFolder(path.substr(0, slash));
    }
    Status made = makeSharedFolder(path);
    if (made.ok()) {
        return made;
    }
    Status found = folderAt(path);
    return found.ok() || found.error == ENOTDIR ? found : made;
}

} // namespace

Result<std::string> findWellKnownFolder(WellKnownFolder folder, bool create) {
    std::string path = underSystemRoot(fixedPathOf(folder));
    Status found = create ? makeFolderPath(path) : folderAt(path);
    if (!found.ok()) {
        return found;
    }
    return path;
}

} // namespace nimbal::platform
