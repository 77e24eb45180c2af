#pragma once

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

// Names of the entries of the open folder `folderFd` ("." and ".." left out),
// all read before the caller acts on any, so that no listing runs over a
// folder that the caller is changing. `errnum` is 0, or why the listing
// stopped early. The descriptor stays open and the caller's.
std::vector<std::string> folderEntryNames(int folderFd, int& errnum);

} // namespace nimbal::platform
