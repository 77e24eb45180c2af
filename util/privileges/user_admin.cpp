#include <NimbalBridge/util_privileges.h>

#include "platform/login_groups.h"

#include <new>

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
