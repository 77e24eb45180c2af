#pragma once

#include <optional>

namespace nimbal::platform {

using UserId = unsigned int;
using GroupId = unsigned int;

UserId effectiveUserId();
UserId realUserId();

// Switches the effective user id of the whole process; false when refused.
bool setEffectiveUserId(UserId uid);

// Takes the identity of `user` for the life of the object, unless there is
// no such user or the process runs as that user already, and gives the
// previous identity back at the end. A refused switch leaves the identity
// as it was; each caller decides what that means for it.
class EffectiveUserSwitch {
public:
    explicit EffectiveUserSwitch(std::optional<UserId> user);
    ~EffectiveUserSwitch();
    EffectiveUserSwitch(const EffectiveUserSwitch&) = delete;
    EffectiveUserSwitch& operator=(const EffectiveUserSwitch&) = delete;

    bool refused() const { return refused_; }

private:
    UserId previous_;
    bool switched_ = false;
    bool refused_ = false;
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
