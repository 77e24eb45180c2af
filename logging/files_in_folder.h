#pragma once

#include <cstdint>
#include <string>

namespace zuda::detail {

// The file operations of a log, each on a name in a folder the caller holds
// open (AT_FDCWD: the working folder, so that a path works as a name). None
// follows a link at the name.

// The size of the item `name`, itself even when it is a link.
bool sizeOfItemIn(int folder, const std::string& name, std::int64_t& size);

// Whether anything, a link included, is at `name`.
bool somethingIn(int folder, const std::string& name);

// Copies the regular file `source` into `copy`, a new file made here with
// mode 0666 less the umask, never over anything already there. A copy that
// lost blocks is a failed copy (the new file then stays, partly written).
bool copyToNewFileIn(int folder, const std::string& source, const std::string& copy);

// Copies what `in` holds from its current position to its end into `out`,
// in blocks of 4,096 bytes.
bool copyBlocks(int in, int out);

// Cuts the file `name` to nothing.
bool emptyFileIn(int folder, const std::string& name);

// Renames `from` to `to` within the folder.
bool renameIn(int folder, const std::string& from, const std::string& to);

} // namespace zuda::detail
