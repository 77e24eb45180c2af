#include "platform/file_system_identity.h"

#include <sys/fsuid.h>

namespace nimbal::platform {
namespace {

// setfsuid and setfsgid say nothing about failure: they answer with the
// previous id either way. So the id is asked again, with an id no account
// has (-1), for which the call changes nothing and only answers.
template <typename Id> bool takeId(int (*set)(Id), Id wanted, Id& previous) {
    previous = static_cast<Id>(set(wanted));
    if (static_cast<Id>(set(static_cast<Id>(-1))) == wanted) {
        return true;
    }
    (void)set(previous);
    return false;
}

} // namespace

FileSystemIdentity::FileSystemIdentity(uid_t user, gid_t group) {
    // The group is taken first and given back last, so the thread never
    // works as the user with root's group.
    groupTaken_ = takeId(::setfsgid, group, previousGroup_);
    userTaken_ = groupTaken_ && takeId(::setfsuid, user, previousUser_);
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
