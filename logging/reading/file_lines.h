#pragma once

#include "platform/unique_fd.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zuda::reading {

// The lines of an open file, read in large blocks from a given offset, so
// that a file of any size is read with a buffer of about one block.
class FileLines {
public:
    FileLines(nimbal::platform::UniqueFd file, std::int64_t from = 0);

    // The next line without its line feed; false at the end. A last line
    // without a line feed counts as a line. The view lives until the next call.
    bool next(std::string_view& line);

    // Whether reading failed (not just ended).
    bool failed() const { return readError != 0; }
    int error() const { return readError; }

private:
    bool fill();

    nimbal::platform::UniqueFd fd;
    std::int64_t offset;
    std::string buffer;
    std::size_t start = 0;
    bool atEnd = false;
    int readError = 0;
};

// Opens `path` for reading; invalid with errno set when it cannot be.
nimbal::platform::UniqueFd openForReading(const std::string& path);

} // namespace zuda::reading
