#include "platform/locations/make_folder_in_home.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace nimbal::platform {
namespace {

// O_NOFOLLOW together with O_DIRECTORY refuses a link in the folder's place.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::atomic<test_seam::MadeFolderHook> madeFolderHook{nullptr};

bool handsOverTo(const struct stat& home) {
    return ::geteuid() == 0 && home.st_uid != 0;
}

bool isDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

bool holdsNothing(int folder) {
    UniqueFd listing(::openat(folder, ".", kListFlags));
    if (!listing) {
        return false;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listing.get()), ::closedir);
    if (!entries) {
        return false;
    }
    (void)listing.release(); // the stream owns the descriptor now
    while (const dirent* entry = ::readdir(entries.get())) {
        if (!isDotOrDotDot(entry->d_name)) {
            return false;
        }
    }
    return true;
}

// What mkdir leaves: a folder of this process's user with nothing in it. A
// folder swapped in by the home's owner is someone else's or holds things.
bool isFolderJustMade(int folder) {
    struct stat status {};
    return ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && holdsNothing(folder);
}

Result<UniqueFd> openFolder(int parent, const char* name) {
    UniqueFd folder(::openat(parent, name, kFolderFlags));
    if (!folder) {
        return lastError();
    }
    return folder;
}

Result<UniqueFd> openMadeFolder(int parent, const char* name, const struct stat& home) {
    Result<UniqueFd> folder = openFolder(parent, name);
    if (folder && handsOverTo(home) && isFolderJustMade(folder->get())) {
        // The descriptor's own folder changes owner, whatever the name now
        // stands for.
        (void)::fchownat(folder->get(), "", home.st_uid, home.st_gid, AT_EMPTY_PATH);
    }
    return folder;
}

} // namespace

Result<UniqueFd> makeFolderInHome(int parent, const char* name, mode_t mode,
                                  const struct stat& home) {
    if (::mkdirat(parent, name, mode) != 0) {
        if (errno != EEXIST) {
            return lastError();
        }
        return openFolder(parent, name);
    }
    if (const test_seam::MadeFolderHook hook = madeFolderHook.load()) {
        hook(parent, name);
    }
    return openMadeFolder(parent, name, home);
}

namespace test_seam {

void afterMakingFolderInHome(MadeFolderHook hook) {
    madeFolderHook.store(hook);
}

} // namespace test_seam
} // namespace nimbal::platform
