/*
 * Tests the effective user id, so a set-uid root program counts as root.
 */
#include <NimbalBridge/util_privileges.h>

#include "platform/user_ids.h"

bool utilIsUserRoot() {
    return nimbal::platform::effectiveUserId() == 0;
}
