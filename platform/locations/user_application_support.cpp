#include "platform/locations/user_application_support.h"

#include "platform/base/unique_fd.h"
#include "platform/locations/home_folder.h"
#include "platform/locations/make_folder_in_home.h"
#include "platform/paths/safe_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace nimbal::platform {
namespace {

std::string joinedBelow(const std::string& home, const char* rest) {
    return home == "/" ? std::string("/") + rest : home + "/" + rest;
}

} // namespace

Result<std::string> userApplicationSupportFolder() {
    const std::string home = userDomainFolder(true);
    // Reached by the safe walk (safe_path.h), as root's other work is.
    const Result<UniqueFd> homeFolder = resolveItem(home);
    if (!homeFolder) {
        return homeFolder.status();
    }
    struct stat owner {};
    if (::fstat(homeFolder->get(), &owner) != 0) {
        return lastError();
    }
    if (!S_ISDIR(owner.st_mode)) {
        return Status{ENOTDIR};
    }
    const Result<UniqueFd> library = makeFolderInHome(homeFolder->get(), "Library", 0700, owner);
    if (!library) {
        return library.status();
    }
    const Result<UniqueFd> support =
        makeFolderInHome(library->get(), "Application Support", 0755, owner);
    if (!support) {
        return support.status();
    }
    return joinedBelow(home, "Library/Application Support");
}

} // namespace nimbal::platform
