/*
 * Moves raw bytes from a file or standard input into a string, and from a string to standard
 * output. Failures come back as a Cause built from errno, and an empty Cause means success.
 */
#include "nimbal/input.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace nimbal::tool {
namespace {

// Owns one descriptor opened for reading.
class ReadDescriptor {
public:
    explicit ReadDescriptor(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    // A copy would close the same descriptor a second time.
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;
    ~ReadDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads `fd` to its end; errno of the failing read, or 0.
int readToEnd(int fd, std::string& content) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) {
            return 0;
        }
        // A read interrupted by a signal is tried again; any other error ends the loop, with the
        // bytes read so far left in `content`.
        if (got < 0 && errno != EINTR) {
            return errno;
        }
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
        }
    }
}

} // namespace

// The bytes are appended, so `content` should be empty at the call if it is to hold this input
// alone.
Cause readWhole(const std::string& path, std::string& content) {
    if (path == "-") {
        const int error = readToEnd(STDIN_FILENO, content);
        return error == 0 ? Cause() : causeText("cannot read", "standard input", error);
    }
    const ReadDescriptor file(path);
    if (file.get() < 0) {
        return causeText("cannot open", path, errno);
    }
    const int error = readToEnd(file.get(), content);
    return error == 0 ? Cause() : causeText("cannot read", path, error);
}

Cause writeStandardOutput(const std::string& bytes) {
    // The flush brings out errors that buffering would hide until the program exits.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
        return causeText("cannot write", "standard output", errno);
    }
    return std::nullopt;
}

} // namespace nimbal::tool
