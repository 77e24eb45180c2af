#pragma once

#include "platform/sys_result.h"

#include <functional>
#include <sys/types.h>

namespace nimbal::platform {

// Runs `work` on the calling thread with the file-system identity of `user`:
// that user's fsuid, the primary group of their account as fsgid and the
// groups of their account as supplementary groups, so that what `work`
// opens is granted exactly as it would be granted to that user. Other
// threads keep their identity: the groups are set with the system call
// itself, because the C library's setgroups changes every thread of the
// process. A user without an account entry gets the overflow group and no
// other. The caller's identity is back when this returns; needs CAP_SETUID
// and CAP_SETGID (root). A failure to switch is returned and `work` not run.
Status withFileIdentityOf(uid_t user, const std::function<void()>& work);

} // namespace nimbal::platform
