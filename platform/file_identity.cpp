#include "platform/file_identity.h"
#include "platform/login_groups.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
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
std::optional<Ids> currentIds() {
    Ids ids;
    ids.user = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
    ids.group = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
    const int count = ::getgroups(0, nullptr);
    if (count < 0) {
        return std::nullopt;
    }
    ids.groups.resize(static_cast<std::size_t>(count));
    if (::getgroups(count, ids.groups.data()) != count) {
        return std::nullopt;
    }
    return ids;
}

// The groups first and the user last, so the thread never works as the user
// with root's groups.
bool become(const Ids& ids) {
    if (::syscall(SYS_setgroups, ids.groups.size(), ids.groups.data()) != 0) {
        return false;
    }
    ::setfsgid(ids.group);
    ::setfsuid(ids.user);
    return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == ids.group &&
           static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == ids.user;
}

} // namespace

FileIdentity::Ids FileIdentity::accountIds(uid_t user) {
    return lookUpAccount(user);
}

FileIdentity::FileIdentity(uid_t user) : FileIdentity(lookUpAccount(user)) {}

FileIdentity::FileIdentity(const Ids& account) {
    std::optional<Ids> caller = currentIds();
    if (!caller) {
        return;
    }
    previous_ = std::move(*caller);
    active_ = become(account);
    if (!active_ && !become(previous_)) {
        std::abort();
    }
}

FileIdentity::~FileIdentity() {
    if (active_ && !become(previous_)) {
        std::abort();
    }
}

} // namespace nimbal::platform
