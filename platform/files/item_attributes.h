#pragma once

#include "platform/base/sys_result.h"

#include <sys/types.h>

namespace nimbal::platform {

// Gives the item that the descriptor `item` stands for (O_PATH will do) the
// owner, group and exact permission bits, the umask aside. The descriptor
// says which item, so nothing swapped in at its path since it was opened can
// take the change instead.
Status setOwnerAndMode(int item, uid_t owner, gid_t group, mode_t mode);

} // namespace nimbal::platform
