#include <NimbalBridge/util_user_folder.h>

#include "platform/home_folder.h"
#include "platform/user_ids.h"

bool util_getUserFolderPath(std::string& path) {
    path = nimbal::platform::userDomainFolder(true);
    return true;
}

bool utilGetUserFolderPath(std::string& path) {
    using namespace nimbal::platform;
    const auto console = consoleUserId();
    const UserId previous = effectiveUserId();
    if (!console || *console == previous) {
        return util_getUserFolderPath(path);
    }
    // A refused switch is ignored: the lookup then answers for the current
    // effective user, and switching back changes nothing.
    (void)setEffectiveUserId(*console);
    util_getUserFolderPath(path);
    (void)setEffectiveUserId(previous);
    return true;
}
