#pragma once

#include "platform/base/sys_result.h"

#include <string>

namespace nimbal::platform {

// <home>/Library/Application Support of the effective user (the user-domain
// root folder), made where missing: Library with mode 0700, Application
// Support with 0755. Neither is ever reached through a symbolic link, and a
// folder that root makes in another user's home is handed to that home's
// owner. A failure holds the errno of the step that failed.
Result<std::string> userApplicationSupportFolder();

} // namespace nimbal::platform
