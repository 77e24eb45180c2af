/*
 * Creates Library and then Application Support below the user's home, each through the descriptor
 * of its parent, and returns the path as text.
 */
#include "platform/user_application_support.h"

#include "platform/home_folder.h"
#include "platform/make_folder_in_home.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace nimbal::platform {
namespace {

// A home of "/" must not double the slash: it gives "/Library/Application Support".
std::string joinedBelow(const std::string& home, const char* rest) {
    return home == "/" ? std::string("/") + rest : home + "/" + rest;
}

} // namespace

std::optional<std::string> userApplicationSupportFolder(int& error) {
    const std::string home = userDomainFolder(true);
    // O_PATH needs no read permission on the home folder itself, and fstat still works on the
    // descriptor.
    const UniqueFd homeFolder(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat owner {};
    if (!homeFolder || ::fstat(homeFolder.get(), &owner) != 0) {
        error = errno;
        return std::nullopt;
    }
    const UniqueFd library = makeFolderInHome(homeFolder.get(), "Library", 0700, owner, error);
    if (!library || !makeFolderInHome(library.get(), "Application Support", 0755, owner, error)) {
        return std::nullopt;
    }
    return joinedBelow(home, "Library/Application Support");
}

} // namespace nimbal::platform
