#include "platform/files/folder_listing.h"

#include <cerrno>
#include <fcntl.h>

namespace nimbal::platform {
namespace {

// fdopendir takes over the descriptor only when it succeeds.
Result<UniqueDir> streamOver(UniqueFd folder) {
    UniqueDir dir(::fdopendir(folder.get()));
    if (!dir) {
        return lastError();
    }
    (void)folder.release();
    return dir;
}

} // namespace

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

Result<UniqueFd> openFolder(int parentFd, const char* name, FinalLink finalLink) {
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (finalLink == FinalLink::Refuse ? O_NOFOLLOW : 0);
    UniqueFd folder;
    do {
        folder.reset(::openat(parentFd, name, flags));
    } while (!folder && errno == EINTR);
    if (!folder) {
        return lastError();
    }
    return folder;
}

Result<UniqueDir> openFolderStream(int parentFd, const char* name, FinalLink finalLink) {
    Result<UniqueFd> folder = openFolder(parentFd, name, finalLink);
    if (!folder) {
        return folder.status();
    }
    return streamOver(std::move(*folder));
}

Status folderEntryNames(int folderFd, std::vector<std::string>& names) {
    // fdopendir takes over the descriptor it is given: give it a copy.
    UniqueFd copy(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!copy) {
        return lastError();
    }
    const Result<UniqueDir> dir = streamOver(std::move(copy));
    if (!dir) {
        return dir.status();
    }
    // The copy shares its offset with the original: start from the top.
    ::rewinddir(dir->get());
    errno = 0;
    while (const dirent* entry = ::readdir(dir->get())) {
        if (!isDotOrDotDot(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    return Status{errno};
}

} // namespace nimbal::platform
