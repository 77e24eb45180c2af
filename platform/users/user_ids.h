#pragma once

#include "platform/base/sys_result.h"
#include "platform/users/identity_lock.h"

#include <optional>

namespace nimbal::platform {

using UserId = unsigned int;
using GroupId = unsigned int;

UserId effectiveUserId();
UserId realUserId();

// Switches the effective user id of the whole process; false when refused.
// Only EffectiveUserSwitch calls it, under the identity lock.
bool setEffectiveUserId(UserId uid);

// Takes the identity of `user` for the life of the object, unless there is
// no such user or the process runs as that user already, and gives the
// previous identity back at the end. The switch is the whole process's, so
// it waits until no other thread works with a file identity of its own, and
// none starts one while it lasts (identity_lock.h). A refused switch leaves
// the identity as it was; each caller decides what that means for it.
class EffectiveUserSwitch {
public:
    explicit EffectiveUserSwitch(std::optional<UserId> user);
    ~EffectiveUserSwitch();
    EffectiveUserSwitch(const EffectiveUserSwitch&) = delete;
    EffectiveUserSwitch& operator=(const EffectiveUserSwitch&) = delete;

    bool refused() const { return !reason_.ok(); }
    // Why the switch was refused: the errno of seteuid, or EDEADLK when
    // this thread works with a file identity of its own (FileIdentity), which
    // the switch would reset.
    const Status& reason() const { return reason_; }

private:
    std::optional<IdentitySwitchHold> hold_;
    UserId previous_;
    bool switched_ = false;
    Status reason_;
};

// The uid of the active session on seat0, or nothing when there is no
// console user (no logind, no seat, or no active session).
std::optional<UserId> consoleUserId();

// User id of the account `name` in the password database.
std::optional<UserId> userIdOfName(const char* name);

namespace test_seam {
// Makes consoleUserId() answer `uid` (nullopt: "no console user") instead of
// asking logind, from then on. Not exported.
void pretendConsoleUser(std::optional<UserId> uid);
} // namespace test_seam

} // namespace nimbal::platform
