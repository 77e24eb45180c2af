/*
 * Loops around read(2) and write(2) that hide EINTR and partial transfers from callers; readToEnd
 * draws its chunks through readRetrying.
 */
#include "platform/base/descriptor_io.h"

#include <cerrno>
#include <unistd.h>

namespace nimbal::platform {

Status writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return lastError();
        }
        if (written == 0) {
            // A return of 0 sets no errno, so lastError() could pick up a stale value, or 0, which
            // would read as ok.
            return Status{EIO};
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

Result<std::size_t> readRetrying(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return lastError();
        }
    }
}

Status readToEnd(int fd, std::string& content, std::size_t limit) {
    char chunk[64 * 1024];
    std::size_t taken = 0;
    for (;;) {
        const Result<std::size_t> got = readRetrying(fd, chunk, sizeof chunk);
        if (!got) {
            return got.status();
        }
        if (*got == 0) {
            return {};
        }
        taken += *got;
        // Counts only this call's bytes and is checked before the append: with a limit of 100000,
        // a second full chunk makes 131072 and is dropped, while the first 65536 bytes stay in
        // `content`.
        if (taken > limit) {
            return Status{EFBIG};
        }
        content.append(chunk, *got);
    }
}

} // namespace nimbal::platform
