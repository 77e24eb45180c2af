#include "logging/reading/log_location.h"

#include "platform/locations/home_folder.h"
#include "platform/users/user_ids.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda::reading {
namespace {

using nimbal::platform::UniqueFd;

// The home folder the writer would use: the console user's, which only root
// (or that user) can take; with no console user, the caller's own.
bool consoleUserHome(std::string& home) {
    const std::optional<nimbal::platform::UserId> console = nimbal::platform::consoleUserId();
    const nimbal::platform::UserId self = nimbal::platform::effectiveUserId();
    if (console && *console != self) {
        // The writer switches to the console user and looks the home up by
        // account; a caller that cannot switch gets no log from it either.
        if (self != 0) {
            return false;
        }
        home = nimbal::platform::passwordDatabaseHome(*console);
        while (home.size() > 1 && home.back() == '/') {
            home.pop_back();
        }
        return !home.empty();
    }
    home = nimbal::platform::userDomainFolder(false);
    return !home.empty();
}

} // namespace

ConsoleUserLog findConsoleUserLog() {
    ConsoleUserLog found;
    std::string home;
    if (!consoleUserHome(home)) {
        found.error = EPERM;
        return found;
    }
    const std::string logs = (home == "/" ? std::string() : home) + "/Library/Logs";
    found.path = logs + "/" + kProcessLogName;
    UniqueFd homeFolder(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!homeFolder) {
        found.error = errno;
        return found;
    }
    constexpr int kStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd library(::openat(homeFolder.get(), "Library", kStep));
    if (!library) {
        found.error = errno == ELOOP ? ENOTDIR : errno;
        return found;
    }
    UniqueFd folder(::openat(library.get(), "Logs", kStep));
    struct stat status {};
    if (!folder || ::fstat(folder.get(), &status) != 0) {
        found.error = errno == ELOOP ? ENOTDIR : errno;
        return found;
    }
    found.folder.emplace(std::move(folder), logs, kProcessLogName,
                         LogFolder::readerIds(status.st_uid));
    return found;
}

} // namespace zuda::reading
