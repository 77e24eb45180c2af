#include "platform/user_application_support.h"

#include "platform/home_folder.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

// O_NOFOLLOW together with O_DIRECTORY refuses a link in the folder's place.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void giveToOwnerOfHome(int parent, const char* name, const struct stat& home) {
    if (::geteuid() == 0 && home.st_uid != 0) {
        // When the hand-over fails the folder still exists and stays root's.
        (void)::fchownat(parent, name, home.st_uid, home.st_gid, AT_SYMLINK_NOFOLLOW);
    }
}

UniqueFd makeFolderIn(int parent, const char* name, mode_t mode, const struct stat& home,
                      int& error) {
    if (::mkdirat(parent, name, mode) == 0) {
        giveToOwnerOfHome(parent, name, home);
    } else if (errno != EEXIST) {
        error = errno;
        return UniqueFd();
    }
    UniqueFd folder(::openat(parent, name, kFolderFlags));
    if (!folder) {
        error = errno;
    }
    return folder;
}

std::string joinedBelow(const std::string& home, const char* rest) {
    return home == "/" ? std::string("/") + rest : home + "/" + rest;
}

} // namespace

std::optional<std::string> userApplicationSupportFolder(int& error) {
    const std::string home = userDomainFolder(true);
    const UniqueFd homeFolder(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat owner {};
    if (!homeFolder || ::fstat(homeFolder.get(), &owner) != 0) {
        error = errno;
        return std::nullopt;
    }
    const UniqueFd library = makeFolderIn(homeFolder.get(), "Library", 0700, owner, error);
    if (!library || !makeFolderIn(library.get(), "Application Support", 0755, owner, error)) {
        return std::nullopt;
    }
    return joinedBelow(home, "Library/Application Support");
}

} // namespace nimbal::platform
