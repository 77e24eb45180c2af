#include <NimbalBridge/zuda_log_stream.h>

#include "logging/log_folder.h"
#include "platform/descriptor_io.h"
#include "platform/unique_fd.h"
#include "platform/unnamed_file.h"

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
    struct stat before {};
    if (::fstat(fd_, &before) != 0) {
        return false;
    }
    const nimbal::platform::Status written = nimbal::platform::writeAll(fd_, data, size);
    if (written.ok()) {
        return true;
    }
    rollBack(before.st_size, size);
    errno = written.error;
    return false;
}

// A write cut short (a full disk takes the first part of a line and refuses
// the rest) leaves the file grown by part of the line. Under the log's lock
// nobody else appends, so the growth is ours and no more than the line: cut
// it off, and the next line starts where this one should have. Growth
// beyond one line means some other writer appended meanwhile; its lines are
// left alone.
void LogStream::rollBack(off_t sizeBefore, std::size_t lineSize) {
    struct stat after {};
    if (::fstat(fd_, &after) == 0 && after.st_size > sizeBefore &&
        after.st_size - sizeBefore < static_cast<off_t>(lineSize)) {
        (void)::ftruncate(fd_, sizeBefore);
    }
}

} // namespace zuda
