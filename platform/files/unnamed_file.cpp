#include "platform/files/unnamed_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nimbal::platform {

Result<UniqueFd> createUnnamedFile(int folder, mode_t mode) {
    UniqueFd unnamed(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!unnamed) {
        // Kernels older than O_TMPFILE take it for O_DIRECTORY and say EISDIR.
        return errno == EISDIR ? Status{EOPNOTSUPP} : lastError();
    }
    return unnamed;
}

Status nameUnnamedFile(int fd, int folder, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return {};
    }
    // Without /proc only a privileged process can name the file.
    if (errno != ENOENT || ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) != 0) {
        return lastError();
    }
    return {};
}

} // namespace nimbal::platform
