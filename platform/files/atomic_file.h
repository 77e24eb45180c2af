#pragma once

#include <cstddef>
#include <string>

namespace nimbal::platform {

// Replaces the file at `path` with `size` bytes from `data`, so that a reader
// sees either the old file or the whole new one. The bytes go to a new file of
// an unpredictable name in the same folder, created exclusively, and reach
// the disk before that file is renamed over `path`. On failure the old file
// is untouched and the new one is gone. The folder must already exist, and is
// reached by the safe walk of safe_path.h; the new file gets 0666 less the
// umask.
bool replaceFileAtomically(const std::string& path, const void* data, std::size_t size);

} // namespace nimbal::platform
