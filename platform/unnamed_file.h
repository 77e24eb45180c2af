#pragma once

#include "platform/sys_result.h"
#include "platform/unique_fd.h"

#include <string>
#include <sys/types.h>

namespace nimbal::platform {

// A file made first without a name, so that it is complete (its mode above
// all) before any other process can find it at a path.

// Creates an unnamed regular file in `folder`, open for writing and closed
// on exec, with `mode` less the umask. Fails with EOPNOTSUPP where the
// kernel or the file system has no unnamed files.
Result<UniqueFd> createUnnamedFile(const std::string& folder, mode_t mode);

// Gives the unnamed file `fd` the name `path`; fails with EEXIST when
// anything, a link included, is there already.
Status nameUnnamedFile(int fd, const std::string& path);

} // namespace nimbal::platform
