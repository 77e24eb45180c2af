#pragma once

#include "platform/users/user_ids.h"

#include <string>

namespace nimbal::platform {

// The user-domain root folder: the home folder of the effective user. HOME
// counts when the effective uid equals the real uid and HOME is absolute;
// otherwise the password database entry of the effective uid. Trailing
// slashes are removed; with `create`, a missing folder is made with mode 0700.
std::string userDomainFolder(bool create);

// Home folder of `uid` from the password database ("" when there is none).
std::string passwordDatabaseHome(UserId uid);

} // namespace nimbal::platform
