#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_privileges.h>

#include "platform/locations/user_application_support.h"
#include "platform/text/utf8_check.h"
#include "platform/users/login_groups.h"
#include "platform/users/user_ids.h"
#include "util/native_utils_log.h"

#include <cerrno>
#include <new>

namespace {

// The longest path the folder's callers take, with its terminating NUL.
constexpr std::string::size_type kPathBufferSize = 1024;

bool findFolder(std::string& folder) {
    auto found = nimbal::platform::userApplicationSupportFolder();
    if (!found) {
        Logger::getInstance()->logWarn(
            nimbal::util::kLogComponent,
            "Failed in finding location information  in utilGetUserAppDataFolder error:%d",
            found.error());
        return false;
    }
    folder = std::move(*found);
    return true;
}

bool fitsPathBuffer(const std::string& folder) {
    if (folder.size() >= kPathBufferSize) {
        Logger::getInstance()->logWarn(
            nimbal::util::kLogComponent,
            "Failed in path conversion in utilGetUserAppDataFolder error:%d", ENAMETOOLONG);
        return false;
    }
    return true;
}

bool failedToMakeText() {
    Logger::getInstance()->logWarn(nimbal::util::kLogComponent,
                                   "Error in allocating memory in utilGetUserAppDataFolder");
    return false;
}

} // namespace

bool utilGetUserAppDataFolder(std::string& path) {
    try {
        std::string folder;
        if (!findFolder(folder) || !fitsPathBuffer(folder)) {
            return false;
        }
        // A folder name that is not UTF-8 has no text form to hand back.
        if (!nimbal::platform::isValidUtf8(folder)) {
            return failedToMakeText();
        }
        path = std::move(folder);
        return true;
    } catch (const std::bad_alloc&) {
        return failedToMakeText();
    }
}

namespace {

// Only this many of the user's group ids are looked at.
constexpr int kGroupCapacity = 16;

} // namespace

bool utilIsUserAdmin() {
    using namespace nimbal::platform;
    try {
        // Without a login name no membership can be shown.
        const auto login = loginName();
        if (!login) {
            return false;
        }
        for (const GroupId gid : groupIdsOfUser(*login, effectiveGroupId(), kGroupCapacity)) {
            if (isAdministratorGroup(gid)) {
                return true;
            }
        }
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool utilIsUserRoot() {
    return nimbal::platform::effectiveUserId() == 0;
}
