#include <NimbalBridge/zuda_log_stream.h>

#include "logging/files/target_folder.h"
#include "platform/base/unique_fd.h"
#include "platform/files/unnamed_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda {
namespace {

using nimbal::platform::UniqueFd;

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
constexpr mode_t kSharedMode = 0666;

int openRegularFile(int folder, const std::string& name, int flags) {
    UniqueFd fd(::openat(folder, name.c_str(), flags, kSharedMode));
    if (!fd) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK only kept a planted FIFO from hanging the open.
    ::fcntl(fd.get(), F_SETFL, O_APPEND);
    return fd.release();
}

// Where the file system has no unnamed files: create, then widen the mode.
int createNamed(int folder, const std::string& name, int& modeError) {
    const int fd = openRegularFile(folder, name, kAppendFlags | O_CREAT | O_EXCL);
    if (fd >= 0 && ::fchmod(fd, kSharedMode) != 0) {
        modeError = errno;
    }
    return fd;
}

// The new file gets the shared mode while it has no name yet, so that no
// other process, of whatever user, finds it at the path with the narrower
// mode of our umask and gives up on the log. Like the opens, -1 leaves the
// reason in errno.
int createShared(int folder, const std::string& name, int& modeError) {
    nimbal::platform::Result<UniqueFd> unnamed =
        nimbal::platform::createUnnamedFile(folder, kSharedMode);
    if (!unnamed) {
        if (unnamed.error() == EOPNOTSUPP) {
            return createNamed(folder, name, modeError);
        }
        errno = unnamed.error();
        return -1;
    }
    if (::fchmod(unnamed->get(), kSharedMode) != 0) {
        modeError = errno;
    }
    const nimbal::platform::Status named =
        nimbal::platform::nameUnnamedFile(unnamed->get(), folder, name);
    if (!named.ok()) {
        // Somebody else made the file first (EEXIST), or the unnamed file
        // cannot be named here: then it is created as any other file.
        if (named.error == EEXIST) {
            errno = EEXIST;
            return -1;
        }
        modeError = 0;
        return createNamed(folder, name, modeError);
    }
    ::fcntl(unnamed->get(), F_SETFL, O_APPEND);
    return unnamed->release();
}

} // namespace

LogStream::~LogStream() {
    close();
}

bool LogStream::openForAppend(const std::string& path, bool& created, int* modeError) {
    const zuda::detail::LogPlace place = zuda::detail::placeOf(path);
    const UniqueFd folder(::open(place.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return openForAppendIn(folder.get(), place.name, created, modeError);
}

bool LogStream::openForAppendIn(int folder, const std::string& name, bool& created,
                                int* modeError) {
    close();
    created = false;
    int modeErrno = 0;
    // An existing file is opened as it is. A missing one is created here; if
    // another process creates it first, that one is opened.
    for (int attempt = 0; attempt < 2 && fd_ < 0; ++attempt) {
        fd_ = openRegularFile(folder, name, kAppendFlags);
        if (fd_ >= 0 || errno != ENOENT) {
            break;
        }
        fd_ = createShared(folder, name, modeErrno);
        created = fd_ >= 0;
        if (fd_ < 0 && errno != EEXIST) {
            break;
        }
    }
    if (modeError != nullptr) {
        *modeError = created ? modeErrno : 0;
    }
    return fd_ >= 0;
}

void LogStream::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool LogStream::writeAll(const char* data, std::size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t got = ::write(fd_, data + written, size - written);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            const int error = got < 0 ? errno : EIO;
            rollBack(written);
            errno = error;
            return false;
        }
        written += static_cast<std::size_t>(got);
    }
    return true;
}

// A write cut short (a full disk takes the first part of a line and refuses
// the rest) leaves the file grown by part of the line. Each append leaves
// the offset at the end of what it wrote, so the line began `written` bytes
// before it. Under the log's lock nobody else appends: cut the part off, and
// the next line starts where this one should have. A file that grew past our
// part had some other writer append meanwhile; its lines are left alone.
void LogStream::rollBack(std::size_t written) {
    if (written == 0) {
        return;
    }
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    struct stat status {};
    if (end < static_cast<off_t>(written) || ::fstat(fd_, &status) != 0 || status.st_size != end) {
        return;
    }
    (void)::ftruncate(fd_, end - static_cast<off_t>(written));
}

} // namespace zuda
