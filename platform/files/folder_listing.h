#pragma once

#include "platform/base/sys_result.h"
#include "platform/base/unique_fd.h"

#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

namespace nimbal::platform {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

bool isDotOrDotDot(const char* name);

// Whether the folder at the end of a path may be reached through a link.
enum class FinalLink { Follow, Refuse };

// Opens the folder `name` of the open folder `parentFd` (AT_FDCWD: a path
// from the working folder) for reading, close-on-exec, trying again while a
// signal interrupts the open. With FinalLink::Refuse a link in the folder's
// place fails the open (ELOOP or ENOTDIR), so a walk never leaves its tree.
Result<UniqueFd> openFolder(int parentFd, const char* name, FinalLink finalLink);

// The same folder as a directory stream, which owns the descriptor.
Result<UniqueDir> openFolderStream(int parentFd, const char* name, FinalLink finalLink);

// Appends the names of the entries of the open folder `folderFd` ("." and
// ".." left out) to `names`, all read before the caller acts on any, so that
// no listing runs over a folder that the caller is changing. Not ok when the
// listing stopped early; the names read until then are kept. The descriptor
// stays open and the caller's.
Status folderEntryNames(int folderFd, std::vector<std::string>& names);

} // namespace nimbal::platform
