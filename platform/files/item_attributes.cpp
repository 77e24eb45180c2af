#include "platform/files/item_attributes.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::platform {

Status setOwnerAndMode(int item, uid_t owner, gid_t group, mode_t mode) {
    if (::fchownat(item, "", owner, group, AT_EMPTY_PATH) != 0) {
        return lastError();
    }
    // fchmod refuses an O_PATH descriptor; its entry in /proc names the very
    // item it was opened on, whatever its path has become.
    const std::string self = "/proc/self/fd/" + std::to_string(item);
    if (::chmod(self.c_str(), mode) != 0) {
        return lastError();
    }
    return {};
}

} // namespace nimbal::platform
