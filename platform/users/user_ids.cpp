#include "platform/users/user_ids.h"

#include "platform/base/pretended_answer.h"

#include <cerrno>
#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>
#include <vector>

namespace nimbal::platform {
namespace {

PretendedAnswer<UserId>& pretended() {
    static PretendedAnswer<UserId> instance;
    return instance;
}

// Owns the strings that sd-login hands out.
struct SdString {
    char* text = nullptr;
    SdString() = default;
    SdString(const SdString&) = delete;
    SdString& operator=(const SdString&) = delete;
    ~SdString() { ::free(text); }
};

std::optional<UserId> activeSeatUser() {
    SdString session;
    uid_t uid = 0;
    if (::sd_seat_get_active("seat0", &session.text, &uid) < 0) {
        return std::nullopt;
    }
    return static_cast<UserId>(uid);
}

} // namespace

UserId effectiveUserId() {
    return ::geteuid();
}

UserId realUserId() {
    return ::getuid();
}

bool setEffectiveUserId(UserId uid) {
    return ::seteuid(uid) == 0;
}

EffectiveUserSwitch::EffectiveUserSwitch(std::optional<UserId> user)
    : previous_(effectiveUserId()) {
    if (!user) {
        return;
    }
    // A thread with a file identity of its own sees no other thread switch,
    // so the id it read stands; it may only not switch itself.
    if (holdsSteadyIdentity()) {
        if (*user != previous_) {
            reason_ = Status{EDEADLK};
        }
        return;
    }
    hold_.emplace();
    // Read again under the lock: never in the middle of another switch.
    previous_ = effectiveUserId();
    if (*user == previous_) {
        hold_.reset();
        return;
    }
    switched_ = setEffectiveUserId(*user);
    if (!switched_) {
        reason_ = lastError();
        hold_.reset();
    }
}

EffectiveUserSwitch::~EffectiveUserSwitch() {
    if (switched_) {
        (void)setEffectiveUserId(previous_);
    }
}

std::optional<UserId> consoleUserId() {
    return pretended().answerOr(activeSeatUser);
}

std::optional<UserId> userIdOfName(const char* name) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return found->pw_uid;
}

namespace test_seam {

void pretendConsoleUser(std::optional<UserId> uid) {
    pretended().pretend(uid);
}

} // namespace test_seam
} // namespace nimbal::platform
