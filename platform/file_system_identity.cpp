#include "platform/file_system_identity.h"

#include <sys/fsuid.h>

namespace nimbal::platform {
namespace {

// An id no account has: the calls then change nothing and only answer with
// the current id, which is how a switch is checked.
constexpr uid_t kNoUser = static_cast<uid_t>(-1);
constexpr gid_t kNoGroup = static_cast<gid_t>(-1);

// setfsuid and setfsgid say nothing about failure: they answer with the
// previous id either way, so the id is asked again.
bool takeGroup(gid_t group, gid_t& previous) {
    previous = static_cast<gid_t>(::setfsgid(group));
    if (static_cast<gid_t>(::setfsgid(kNoGroup)) == group) {
        return true;
    }
    (void)::setfsgid(previous);
    return false;
}

bool takeUser(uid_t user, uid_t& previous) {
    previous = static_cast<uid_t>(::setfsuid(user));
    if (static_cast<uid_t>(::setfsuid(kNoUser)) == user) {
        return true;
    }
    (void)::setfsuid(previous);
    return false;
}

} // namespace

FileSystemIdentity::FileSystemIdentity(uid_t user, gid_t group) {
    // The group goes first, while the user identity is still the one that
    // may change it.
    groupTaken_ = takeGroup(group, previousGroup_);
    userTaken_ = groupTaken_ && takeUser(user, previousUser_);
    if (groupTaken_ && !userTaken_) {
        (void)::setfsgid(previousGroup_);
        groupTaken_ = false;
    }
}

FileSystemIdentity::~FileSystemIdentity() {
    if (userTaken_) {
        (void)::setfsuid(previousUser_);
    }
    if (groupTaken_) {
        (void)::setfsgid(previousGroup_);
    }
}

} // namespace nimbal::platform
