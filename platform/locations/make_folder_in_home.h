#pragma once

#include "platform/base/sys_result.h"
#include "platform/base/unique_fd.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace nimbal::platform {

// Makes the folder `name` inside the open folder `parent` with `mode` when
// it is missing, and opens it (O_PATH), never through a symbolic link:
// anything but a folder in its place fails with ENOTDIR. A root process
// hands a folder it makes to the owner and group of the home folder whose
// status is `home` (unless that is root), through the descriptor of the
// folder it opened, and only when that folder is still the one just made: a
// folder owned by root with nothing in it. So whatever the home's owner puts
// in the name's place between the two steps is never handed over. When the
// hand-over cannot be made the folder stays root's. A failure holds the
// errno of the step that failed.
Result<UniqueFd> makeFolderInHome(int parent, const char* name, mode_t mode,
                                  const struct stat& home);

namespace test_seam {
// Calls `hook` right after makeFolderInHome made a folder and before it
// opens it, so that a test can put something else in its place at that
// moment. Null turns it off. Not exported.
using MadeFolderHook = void (*)(int parent, const char* name);
void afterMakingFolderInHome(MadeFolderHook hook);
} // namespace test_seam

} // namespace nimbal::platform
