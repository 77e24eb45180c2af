#include "platform/users/file_identity.h"
#include "platform/users/login_groups.h"

#include <pwd.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

using Ids = FileIdentity::Ids;

constexpr gid_t kOverflowGroup = 65534;
// The kernel takes no more supplementary groups than this.
constexpr int kMostGroups = 65536;

Ids lookUpAccount(uid_t user) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return Ids{user, kOverflowGroup, {kOverflowGroup}};
    }
    const std::vector<GroupId> groups = groupIdsOfUser(entry.pw_name, entry.pw_gid, kMostGroups);
    return Ids{user, entry.pw_gid, {groups.begin(), groups.end()}};
}

// setfsuid and setfsgid answer with the previous id and tell no failure;
// asked with -1, an id no account has, they change nothing and only answer.
Result<Ids> currentIds() {
    Ids ids;
    ids.user = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
    ids.group = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
    const int count = ::getgroups(0, nullptr);
    if (count < 0) {
        return lastError("the thread's groups cannot be read");
    }
    ids.groups.resize(static_cast<std::size_t>(count));
    if (::getgroups(count, ids.groups.data()) != count) {
        return lastError("the thread's groups cannot be read");
    }
    return ids;
}

// The groups first and the user last, so the thread never works as the user
// with root's groups.
Status become(const Ids& ids) {
    if (::syscall(SYS_setgroups, ids.groups.size(), ids.groups.data()) != 0) {
        return lastError("the groups of user " + std::to_string(ids.user) + " cannot be taken");
    }
    ::setfsgid(ids.group);
    ::setfsuid(ids.user);
    if (static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) != ids.group ||
        static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != ids.user) {
        return Status{EPERM, "the file-system ids of user " + std::to_string(ids.user) +
                                 " cannot be taken"};
    }
    return {};
}

} // namespace

FileIdentity::Ids FileIdentity::accountIds(uid_t user) {
    return lookUpAccount(user);
}

FileIdentity::FileIdentity(uid_t user) : FileIdentity(lookUpAccount(user)) {}

FileIdentity::FileIdentity(const Ids& account) {
    Result<Ids> caller = currentIds();
    if (!caller) {
        status_ = caller.status();
        return;
    }
    previous_ = std::move(*caller);
    status_ = become(account);
    active_ = status_.ok();
    if (!active_) {
        // What a failed step changed goes back; see the destructor.
        (void)become(previous_);
    }
}

FileIdentity::~FileIdentity() {
    if (active_) {
        (void)become(previous_);
    }
}

} // namespace nimbal::platform
