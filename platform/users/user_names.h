#pragma once

#include "platform/users/user_ids.h"

#include <optional>
#include <string>

namespace nimbal::platform {

// The account name of `uid` in the password database; nothing when it has
// no entry.
std::optional<std::string> userNameOf(UserId uid);

} // namespace nimbal::platform
