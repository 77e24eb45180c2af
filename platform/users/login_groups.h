#pragma once

#include "platform/users/user_ids.h"

#include <optional>
#include <string>
#include <vector>

namespace nimbal::platform {

// The name the process's session was logged in with (getlogin): the user
// who logged in, not the effective user. Nothing when the session has none,
// as for a service or a container without a login uid.
std::optional<std::string> loginName();

GroupId effectiveGroupId();

// The group ids of `user` with `base` among them, in the order the group
// database gives them (getgrouplist), at most `capacity` of them.
std::vector<GroupId> groupIdsOfUser(const std::string& user, GroupId base, int capacity);

// Whether members of `gid` administer the machine: gid 80, or a group named
// "admin", "sudo" or "wheel".
bool isAdministratorGroup(GroupId gid);

namespace test_seam {
// Makes loginName() answer `name` (nullopt: "no login name") instead of
// asking getlogin, until stopPretendingLoginName(). Not exported.
void pretendLoginName(std::optional<std::string> name);
void stopPretendingLoginName();
} // namespace test_seam

} // namespace nimbal::platform
