/*
 * Cuts a file into lines through one buffer: next() searches from start for a line feed and has
 * fill() read more when there is none. The views it hands out point into that buffer, which fill()
 * shifts and may reallocate. A line longer than a block makes the buffer grow until its line feed
 * is found.
 */
#include "logging/reading/file_lines.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace zuda::reading {
namespace {

constexpr std::size_t kBlock = 256 * 1024;

} // namespace

nimbal::platform::UniqueFd openForReading(const std::string& path) {
    return nimbal::platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

FileLines::FileLines(nimbal::platform::UniqueFd file, std::int64_t from)
    : fd(std::move(file)), offset(from) {}

// Moves what is left of the buffer to its front and reads one more block
// after it; false at the end of the file or on an error.
bool FileLines::fill() {
    buffer.erase(0, start);
    start = 0;
    const std::size_t kept = buffer.size();
    buffer.resize(kept + kBlock);
    ssize_t got = 0;
    do {
        // pread takes the position from offset, so the descriptor's own file position plays no
        // part.
        got = ::pread(fd.get(), buffer.data() + kept, kBlock, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    // A failed read counts as the end: next() still hands out what is buffered, and failed() tells
    // the difference.
    if (got < 0) {
        readError = errno;
        got = 0;
    }
    buffer.resize(kept + static_cast<std::size_t>(got));
    offset += got;
    return got > 0;
}

bool FileLines::next(std::string_view& line) {
    for (;;) {
        const std::size_t left = buffer.size() - start;
        const std::size_t length = std::string_view(buffer).substr(start).find('\n');
        if (length != std::string_view::npos) {
            line = std::string_view(buffer).substr(start, length);
            start += length + 1;
            return true;
        }
        if (!atEnd && fd && fill()) {
            continue;
        }
        atEnd = true;
        if (left == 0) {
            return false;
        }
        line = std::string_view(buffer.data() + start, left);
        start = buffer.size();
        return true;
    }
}

} // namespace zuda::reading
