#include "platform/files/copy_file_data.h"
#include "platform/base/descriptor_io.h"
#include "platform/base/unique_fd.h"
#include "platform/paths/safe_path.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

constexpr std::size_t kOffloadChunk = std::size_t{1} << 30;
constexpr std::size_t kBufferSize = 128 * 1024;

UniqueFd openRetrying(const char* path, int flags, mode_t mode = 0) {
    UniqueFd fd;
    do {
        fd.reset(::open(path, flags, mode));
    } while (!fd && errno == EINTR);
    return fd;
}

// Errors that only say the offload cannot serve this pair of files.
bool offloadUnavailable(int number) {
    return number == EXDEV || number == ENOSYS || number == EINVAL || number == EOPNOTSUPP ||
           number == EPERM || number == EBADF;
}

// Copies from the descriptors' current offsets to the end of `in`.
Status copyByReading(int in, int out) {
    std::array<char, kBufferSize> buffer{};
    for (;;) {
        const Result<std::size_t> got = readRetrying(in, buffer.data(), buffer.size());
        if (!got) {
            return got.status();
        }
        if (*got == 0) {
            return {};
        }
        if (Status written = writeAll(out, buffer.data(), *got); !written.ok()) {
            return written;
        }
    }
}

// The offload moves the offsets of both descriptors, so whatever it leaves
// (a file system that does not take part, or a short answer) is finished by
// plain reads and writes from there.
Status copyBytes(int in, int out) {
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, kOffloadChunk, 0);
        if (copied > 0) {
            continue;
        }
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        if (copied < 0 && !offloadUnavailable(errno)) {
            return lastError();
        }
        return copyByReading(in, out);
    }
}

UniqueFd createRetrying(int folderFd, const char* name) {
    UniqueFd fd;
    do {
        fd.reset(::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR));
    } while (!fd && errno == EINTR);
    return fd;
}

Status copyOpenFile(int in, const struct stat& status, int folderFd, const char* name) {
    const UniqueFd out = createRetrying(folderFd, name);
    if (!out) {
        return lastError();
    }
    // From here on the file at `name` is the one this call made.
    Status copied = copyBytes(in, out.get());
    if (copied.ok() && ::fchmod(out.get(), status.st_mode & 0777) != 0) {
        copied = lastError();
    }
    if (!copied.ok()) {
        ::unlinkat(folderFd, name, 0);
    }
    return copied;
}

Status copyRegularFile(int in, int folderFd, const char* name) {
    struct stat status {};
    if (::fstat(in, &status) != 0) {
        return lastError();
    }
    if (!S_ISREG(status.st_mode)) {
        return Status{kNotARegularFile};
    }
    return copyOpenFile(in, status, folderFd, name);
}

} // namespace

Status copyFileToNewPath(const std::string& source, const std::string& target) {
    // Not blocking, so that a named pipe given as the source is refused below
    // instead of waiting for a writer.
    const UniqueFd in = openRetrying(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!in) {
        return lastError();
    }
    return copyRegularFile(in.get(), AT_FDCWD, target.c_str());
}

Result<UniqueFd> openFileToCopy(const std::string& source) {
    Result<UniqueFd> item = resolveItem(source);
    struct stat status {};
    if (!item) {
        return item.status();
    }
    if (::fstat(item->get(), &status) != 0) {
        return lastError();
    }
    if (!S_ISREG(status.st_mode)) {
        return Status{kNotARegularFile};
    }
    // The item found is opened again for reading as itself, not by its path
    // (which could lead elsewhere by now); the kernel checks the access to
    // the file as for any open.
    const std::string reopen = "/proc/self/fd/" + std::to_string(item->get());
    UniqueFd in = openRetrying(reopen.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!in) {
        return lastError();
    }
    return in;
}

Status copyFileToNewItem(int source, int folderFd, const std::string& name) {
    return copyRegularFile(source, folderFd, name.c_str());
}

std::string describeCopyFailure(const Status& failure) {
    if (failure.error == kNotARegularFile) {
        return "not a regular file";
    }
    return std::string(std::strerror(failure.error)) + " (errno " + std::to_string(failure.error) +
           ")";
}

bool isSameFile(int source, int folderFd, const std::string& name) {
    struct stat sourceStatus {};
    struct stat targetStatus {};
    return ::fstat(source, &sourceStatus) == 0 &&
           ::fstatat(folderFd, name.c_str(), &targetStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
           sourceStatus.st_dev == targetStatus.st_dev && sourceStatus.st_ino == targetStatus.st_ino;
}

} // namespace nimbal::platform
