#include "platform/users/user_names.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace nimbal::platform {

std::optional<std::string> userNameOf(UserId uid) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_name);
}

} // namespace nimbal::platform
