// Two util... functions live here rather than in util/ because the layers
// below util need them: the lock classes and the logging framework find
// their files in the user's home folder, and neither may include util/.

#include <NimbalBridge/util_user_folder.h>

#include "platform/locations/home_folder.h"
#include "platform/users/user_ids.h"

bool util_getUserFolderPath(std::string& path) {
    path = nimbal::platform::userDomainFolder(true);
    return true;
}

bool utilGetUserFolderPath(std::string& path) {
    // A refused switch is ignored: the lookup then answers for the current
    // effective user.
    const nimbal::platform::EffectiveUserSwitch consoleUser(nimbal::platform::consoleUserId());
    return util_getUserFolderPath(path);
}
