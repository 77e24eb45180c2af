#include "platform/descriptor_io.h"

#include <cerrno>
#include <unistd.h>

namespace nimbal::platform {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

ssize_t readRetrying(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool readToEnd(int fd, std::string& content, std::size_t limit) {
    char chunk[64 * 1024];
    std::size_t taken = 0;
    for (;;) {
        const ssize_t got = readRetrying(fd, chunk, sizeof chunk);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        taken += static_cast<std::size_t>(got);
        if (taken > limit) {
            errno = EFBIG;
            return false;
        }
        content.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace nimbal::platform
