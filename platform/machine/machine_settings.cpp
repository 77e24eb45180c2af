#include "platform/machine/machine_settings.h"

#include "platform/base/descriptor_io.h"
#include "platform/base/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace nimbal::platform {

Result<std::string> readMachineSettings(const std::string& path, std::size_t limit) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        return lastError(path);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return lastError(path);
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH))) {
        return Status{EPERM, path};
    }
    std::string text;
    if (const Status read = readToEnd(file.get(), text, limit); !read.ok()) {
        return Status{read.error, path};
    }
    return text;
}

} // namespace nimbal::platform
