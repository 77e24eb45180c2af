/*
 * Gives a whole tree to user 0 and group 0 by passing a callback to the walk; a change that fails
 * is logged inside the callback, so the result reflects the walk alone.
 */
#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_links.h>

#include "platform/ownership.h"
#include "util/native_utils_log.h"

#include <cstring>

namespace {

using nimbal::util::kLogComponent;

constexpr unsigned int kSystemOwner = 0;
constexpr unsigned int kSystemGroup = 0;

// Returns nothing, so the walk never learns of a refused item; a non-zero result is treated as an
// errno.
void giveToSystemOwner(const nimbal::platform::TreeItem& item) {
    const int number = nimbal::platform::changeItemOwner(item, kSystemOwner, kSystemGroup);
    if (number != 0) {
        Logger::getInstance()->logWarn(
            kLogComponent,
            "Failed to change owner and group. Errorno (%d) error msg(%s) for ptah %s.", number,
            std::strerror(number), item.path.c_str());
    }
}

} // namespace

bool utilChown(const std::string& root) {
    if (!nimbal::platform::walkTreeOnOneDevice(root, giveToSystemOwner)) {
        Logger::getInstance()->logWarn(kLogComponent, "Failed to open fts stream. %s.",
                                       root.c_str());
        return false;
    }
    return true;
}
