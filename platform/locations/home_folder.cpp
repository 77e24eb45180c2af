#include "platform/locations/home_folder.h"

#include "platform/paths/path_names.h"
#include "platform/paths/safe_path.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nimbal::platform {
namespace {

std::string homeFromEnvironment() {
    const char* home = ::secure_getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return {};
    }
    return home;
}

} // namespace

std::string passwordDatabaseHome(UserId uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

std::string userDomainFolder(bool create) {
    std::string home;
    if (effectiveUserId() == realUserId()) {
        home = homeFromEnvironment();
    }
    if (home.empty()) {
        home = passwordDatabaseHome(effectiveUserId());
    }
    if (home.empty()) {
        // Without any record of a home folder the root folder is the only
        // absolute answer that callers can append to.
        home = "/";
    }
    home = withoutTrailingSlashes(home);
    if (create) {
        // Made in the folder the safe walk reaches (safe_path.h); "/" has
        // no parent to make it in, and needs none.
        if (const Result<ParentAndName> at = resolveParent(home)) {
            ::mkdirat(at->folder.get(), at->name.c_str(), 0700);
        }
    }
    return home;
}

} // namespace nimbal::platform
