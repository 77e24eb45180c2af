#include "platform/users/login_groups.h"

#include "platform/base/pretended_answer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <grp.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

constexpr GroupId kAdministratorGid = 80;
constexpr std::size_t kMaximumGroupRecord = 1U << 20;

PretendedAnswer<std::string>& pretended() {
    static PretendedAnswer<std::string> instance;
    return instance;
}

std::optional<std::string> sessionLoginName() {
    char name[LOGIN_NAME_MAX + 1] = {};
    if (::getlogin_r(name, sizeof name) != 0 || name[0] == '\0') {
        return std::nullopt;
    }
    return std::string(name);
}

// The name of the group record of `gid`, growing the buffer for groups with
// long member lists.
std::optional<std::string> groupName(GroupId gid) {
    std::vector<char> buffer(4096);
    while (true) {
        struct group entry {};
        struct group* found = nullptr;
        const int status = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (status == ERANGE && buffer.size() < kMaximumGroupRecord) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0 || found == nullptr || found->gr_name == nullptr) {
            return std::nullopt;
        }
        return std::string(found->gr_name);
    }
}

} // namespace

std::optional<std::string> loginName() {
    return pretended().answerOr(sessionLoginName);
}

GroupId effectiveGroupId() {
    return ::getegid();
}

std::vector<GroupId> groupIdsOfUser(const std::string& user, GroupId base, int capacity) {
    std::vector<gid_t> ids(static_cast<std::size_t>(std::max(capacity, 0)));
    int count = capacity;
    // When the user has more groups, glibc still fills the room it was given
    // with the first ones and reports the full count; the result says only
    // that, so it is not looked at.
    (void)::getgrouplist(user.c_str(), base, ids.data(), &count);
    ids.resize(static_cast<std::size_t>(std::clamp(count, 0, capacity)));
    return {ids.begin(), ids.end()};
}

bool isAdministratorGroup(GroupId gid) {
    if (gid == kAdministratorGid) {
        return true;
    }
    const auto name = groupName(gid);
    return name && (*name == "admin" || *name == "sudo" || *name == "wheel");
}

namespace test_seam {

void pretendLoginName(std::optional<std::string> name) {
    pretended().pretend(std::move(name));
}

void stopPretendingLoginName() {
    pretended().stop();
}

} // namespace test_seam
} // namespace nimbal::platform
