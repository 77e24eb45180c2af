#include "logging/files/user_logs_folder.h"

#include "platform/locations/make_folder_in_home.h"
#include "platform/paths/safe_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda::detail {
namespace {

using nimbal::platform::Result;
using nimbal::platform::UniqueFd;

// Root reaches the home by the safe walk (platform/paths/safe_path.h): a home
// whose path leads through a link that root may not follow (one that
// another user planted in /tmp, say) gets no logs folder. A process of the
// user's reaches only what the kernel lets it.
Result<UniqueFd> reachHome(const std::string& home) {
    if (::geteuid() == 0) {
        return nimbal::platform::resolveItem(home);
    }
    UniqueFd folder(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return nimbal::platform::lastError();
    }
    return folder;
}

} // namespace

Result<UniqueFd> makeLogsFolder(const std::string& home) {
    using nimbal::platform::makeFolderInHome;
    const Result<UniqueFd> homeFolder = reachHome(home);
    if (!homeFolder) {
        return nimbal::platform::Status{homeFolder.error(), home};
    }
    struct stat owner {};
    if (::fstat(homeFolder->get(), &owner) != 0) {
        return nimbal::platform::lastError(home);
    }
    if (!S_ISDIR(owner.st_mode)) {
        return nimbal::platform::Status{ENOTDIR, home};
    }
    auto library = makeFolderInHome(homeFolder->get(), "Library", 0700, owner);
    if (!library) {
        return library;
    }
    return makeFolderInHome(library->get(), "Logs", 0700, owner);
}

} // namespace zuda::detail
