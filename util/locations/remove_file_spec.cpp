/*
 * Cuts the last component off a path in place; text that is not UTF-8 is refused unchanged.
 */
#include <NimbalBridge/util_locations.h>

#include "platform/utf8_check.h"
#include "util/path_names.h"

bool utilRemoveFileSpec(std::string& path) {
    if (!nimbal::platform::isValidUtf8(path)) {
        return false;
    }
    path = nimbal::util::deletingLastPathComponent(path);
    return true;
}
