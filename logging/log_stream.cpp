#include <NimbalBridge/zuda_log_stream.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda {
namespace {

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

int openRegularFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK only kept a planted FIFO from hanging the open.
    ::fcntl(fd, F_SETFL, O_APPEND);
    return fd;
}

} // namespace

LogStream::~LogStream() {
    close();
}

bool LogStream::openForAppend(const std::string& path, bool& created) {
    close();
    created = false;
    // Creation is tried first and exclusively, so that only a file this very
    // call made is ever given the shared mode.
    fd_ = openRegularFile(path, kAppendFlags | O_CREAT | O_EXCL);
    if (fd_ >= 0) {
        created = true;
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    fd_ = openRegularFile(path, kAppendFlags);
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
        return false;
    }
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace zuda
