/*
 * Stores new UUID text in out and turns an allocation failure into false.
 */
#include <NimbalBridge/util_base64.h>

#include "platform/uuid_text.h"

#include <new>

bool utilGetUUIDString(std::string& out) {
    try {
        out = nimbal::platform::newUuidText();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
