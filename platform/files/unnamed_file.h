#pragma once

#include "platform/base/sys_result.h"
#include "platform/base/unique_fd.h"

#include <string>
#include <sys/types.h>

namespace nimbal::platform {

// A file made first without a name, so that it is complete (its mode above
// all) before any other process can find it at a path. Both steps work in a
// folder the caller already holds open (an O_PATH descriptor will do), so a
// folder swapped for a link behind the caller's back cannot redirect them.

// Creates an unnamed regular file in the open folder `folder`, open for
// writing and closed on exec, with `mode` less the umask. Fails with
// EOPNOTSUPP where the kernel or the file system has no unnamed files.
Result<UniqueFd> createUnnamedFile(int folder, mode_t mode);

// Gives the unnamed file `fd` the name `name` in the open folder `folder`;
// fails with EEXIST when anything, a link included, is there already.
Status nameUnnamedFile(int fd, int folder, const std::string& name);

} // namespace nimbal::platform
