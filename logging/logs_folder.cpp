#include "logging/logs_folder.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda::detail {
namespace {

using nimbal::platform::UniqueFd;

// O_NOFOLLOW together with O_DIRECTORY refuses a link in the folder's place.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void giveToOwnerOfHome(int parent, const char* name, const struct stat& home) {
    if (::geteuid() == 0 && home.st_uid != 0) {
        // When the hand-over fails the folder still exists and stays root's.
        (void)::fchownat(parent, name, home.st_uid, home.st_gid, AT_SYMLINK_NOFOLLOW);
    }
}

UniqueFd makeFolderIn(int parent, const char* name, const struct stat& home) {
    if (::mkdirat(parent, name, 0700) == 0) {
        giveToOwnerOfHome(parent, name, home);
    } else if (errno != EEXIST) {
        return UniqueFd();
    }
    UniqueFd folder(::openat(parent, name, kFolderFlags));
    struct stat st {};
    if (!folder || ::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return UniqueFd();
    }
    return folder;
}

} // namespace

bool makeLogsFolder(const std::string& home) {
    const UniqueFd homeFolder(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat owner {};
    if (!homeFolder || ::fstat(homeFolder.get(), &owner) != 0) {
        return false;
    }
    const UniqueFd library = makeFolderIn(homeFolder.get(), "Library", owner);
    return library && makeFolderIn(library.get(), "Logs", owner);
}

} // namespace zuda::detail
