/*
 * Stores newly made UUID text in the caller's string.
 */
#include <NimbalBridge/util_base64.h>

#include "platform/uuid_text.h"

bool utilGetUUIDString(std::string& out) {
    out = nimbal::platform::newUuidText();
    return true;
}
