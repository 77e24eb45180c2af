/*
 * Walks from the home folder through Library to Logs by descriptor, returning the first failure.
 */
#include "logging/logs_folder.h"

#include "platform/make_folder_in_home.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace zuda::detail {

nimbal::platform::Result<nimbal::platform::UniqueFd> makeLogsFolder(const std::string& home) {
    using nimbal::platform::makeFolderInHome;
    using nimbal::platform::UniqueFd;
    const UniqueFd homeFolder(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Read from the open descriptor, so the owner belongs to the very folder Library is made in,
    // even if the path is renamed meanwhile.
    struct stat owner {};
    if (!homeFolder || ::fstat(homeFolder.get(), &owner) != 0) {
        return nimbal::platform::lastError(home);
    }
    auto library = makeFolderInHome(homeFolder.get(), "Library", 0700, owner);
    if (!library) {
        return library;
    }
    return makeFolderInHome(library->get(), "Logs", 0700, owner);
}

} // namespace zuda::detail
