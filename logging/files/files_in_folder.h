#pragma once

#include "platform/base/unique_fd.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zuda::detail {

// The file operations of a log, each on a name in a folder the caller holds
// open (AT_FDCWD: the working folder, so that a path works as a name). None
// follows a link at the name.

// The size of the item `name`, itself even when it is a link.
bool sizeOfItemIn(int folder, const std::string& name, std::int64_t& size);

// Whether anything, a link included, is at `name`.
bool somethingIn(int folder, const std::string& name);

// Copies what `in` holds from its current position to its end into `out`,
// in blocks of 4,096 bytes.
bool copyBlocks(int in, int out);

// Cuts the file `name` to nothing.
bool emptyFileIn(int folder, const std::string& name);

// Renames `from` to `to` within the folder.
bool renameIn(int folder, const std::string& from, const std::string& to);

// The regular file `name`, open for reading; invalid when it is anything
// else or missing.
nimbal::platform::UniqueFd openRegularIn(int folder, const std::string& name);

// The regular file `name`, open for reading and writing (a segmenter copies
// from the log and then empties it through the same descriptor); invalid
// when it is anything else, missing or not writable.
nimbal::platform::UniqueFd openRegularForUpdateIn(int folder, const std::string& name);

// Creates a new file `prefix` followed by six random characters, mode 0666
// less the umask, never over anything already there; its name in `name`.
nimbal::platform::UniqueFd createUniqueIn(int folder, const std::string& prefix, std::string& name);

// Copies the bytes [from, to) of `in` to the end of `out`. False when any
// of them could not be read or written.
bool copyRange(int in, std::int64_t from, std::int64_t to, int out);

// Whether `size` bytes of `a` from `aFrom` equal those of `b` from `bFrom`.
bool sameBytes(int a, std::int64_t aFrom, int b, std::int64_t bFrom, std::int64_t size);

// The names in the folder that begin with `prefix`.
std::vector<std::string> namesStartingWith(int folder, const std::string& prefix);

// Makes the folder's names (new ones, new links) last through a crash of
// the system.
bool syncFolder(int folder);

// Gives the file `from` the second name `to`; false when anything is at `to`.
bool linkIn(int folder, const std::string& from, const std::string& to);

// Removes `name` when it is a regular file.
bool removeRegularIn(int folder, const std::string& name);

namespace test_seam {
// Makes createUniqueIn put `suffix` where the six random characters go,
// until stopPretendingUniqueSuffix(). Not exported.
void pretendUniqueSuffix(std::string suffix);
void stopPretendingUniqueSuffix();
} // namespace test_seam

} // namespace zuda::detail
