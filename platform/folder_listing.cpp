#include "platform/folder_listing.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>

namespace nimbal::platform {

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::vector<std::string> folderEntryNames(int folderFd, int& errnum) {
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given: give it a copy.
    UniqueFd copy(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!copy) {
        errnum = errno;
        return names;
    }
    const UniqueDir dir(::fdopendir(copy.get()));
    if (!dir) {
        errnum = errno;
        return names;
    }
    copy.release();
    // The copy shares its offset with the original: start from the top.
    ::rewinddir(dir.get());
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!isDotOrDotDot(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    errnum = errno;
    return names;
}

} // namespace nimbal::platform
