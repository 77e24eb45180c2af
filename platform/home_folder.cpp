#include "platform/home_folder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nimbal::platform {
namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string homeFromEnvironment() {
    // secure_getenv answers null in a set-user-ID program, so a HOME chosen by its caller is not
    // used there.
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
    // A uid without an entry gives status 0 and a null result, so both are tested.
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
        ::mkdir(home.c_str(), 0700);
    }
    return home;
}

bool makeFolderOwnedLike(const std::string& path, unsigned mode,
                         const std::string& ownerReference) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
        struct stat st {};
        return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    struct stat owner {};
    if (::geteuid() == 0 && ::stat(ownerReference.c_str(), &owner) == 0 && owner.st_uid != 0) {
        // The folder was just made by us; lchown cannot be redirected by a
        // link planted at the path afterwards. When it fails the folder still
        // exists and stays root's.
        (void)::lchown(path.c_str(), owner.st_uid, owner.st_gid);
    }
    return true;
}

} // namespace nimbal::platform
