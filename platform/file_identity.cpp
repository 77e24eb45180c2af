#include "platform/file_identity.h"
#include "platform/login_groups.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace nimbal::platform {
namespace {

constexpr gid_t kOverflowGroup = 65534;
// The kernel takes no more supplementary groups than this.
constexpr int kMostGroups = 65536;

struct Identity {
    uid_t user = 0;
    gid_t group = 0;
    std::vector<gid_t> groups;
};

Identity accountIdentity(uid_t user) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return Identity{user, kOverflowGroup, {kOverflowGroup}};
    }
    const std::vector<GroupId> groups = groupIdsOfUser(entry.pw_name, entry.pw_gid, kMostGroups);
    return Identity{user, entry.pw_gid, {groups.begin(), groups.end()}};
}

Result<Identity> currentIdentity() {
    Identity identity;
    identity.user = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
    identity.group = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
    const int count = ::getgroups(0, nullptr);
    if (count < 0) {
        return lastError();
    }
    identity.groups.resize(static_cast<std::size_t>(count));
    if (::getgroups(count, identity.groups.data()) != count) {
        return lastError();
    }
    return identity;
}

// setfsuid and setfsgid tell no failure; asking afterwards does.
bool become(const Identity& identity) {
    if (::syscall(SYS_setgroups, identity.groups.size(), identity.groups.data()) != 0) {
        return false;
    }
    ::setfsgid(identity.group);
    ::setfsuid(identity.user);
    return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == identity.group &&
           static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == identity.user;
}

// Puts the caller's identity back, however `work` ends. A thread that could
// not be given back its own identity would go on acting as someone else;
// that must not outlive the call.
class Restore {
public:
    explicit Restore(const Identity& caller) : caller_(caller) {}
    ~Restore() {
        if (!become(caller_)) {
            std::abort();
        }
    }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    const Identity& caller_;
};

} // namespace

Status withFileIdentityOf(uid_t user, const std::function<void()>& work) {
    const Result<Identity> caller = currentIdentity();
    if (!caller) {
        return caller.status();
    }
    const Identity wanted = accountIdentity(user);
    const Restore restore(*caller);
    if (!become(wanted)) {
        return Status{EPERM};
    }
    work();
    return {};
}

} // namespace nimbal::platform
