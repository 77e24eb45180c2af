/*
 * Answers which user the process runs as, who is at the console and which uid an account name has.
 * The console answer comes from logind unless a pretended one is active; that one lives in a
 * single mutex-guarded object, written by the test_seam functions and read by consoleUserId.
 */
#include "platform/user_ids.h"

#include <mutex>
#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>
#include <vector>

namespace nimbal::platform {
namespace {

struct ConsoleUserSeam {
    std::mutex mutex;
    // Kept apart from uid because an empty uid is an answer too: active without a uid means "no
    // console user".
    bool active = false;
    std::optional<UserId> uid;
};

ConsoleUserSeam& seam() {
    static ConsoleUserSeam instance;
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

std::optional<UserId> consoleUserId() {
    {
        auto& s = seam();
        const std::lock_guard<std::mutex> guard(s.mutex);
        if (s.active) {
            return s.uid;
        }
    }
    // The mutex is released by now, so a slow logind query holds up no other thread.
    return activeSeatUser();
}

std::optional<UserId> userIdOfName(const char* name) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // An unknown name is no error to getpwnam_r: it returns 0 and leaves found null.
    if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return found->pw_uid;
}

namespace test_seam {

void pretendConsoleUser(std::optional<UserId> uid) {
    auto& s = seam();
    const std::lock_guard<std::mutex> guard(s.mutex);
    s.active = true;
    s.uid = uid;
}

void stopPretendingConsoleUser() {
    auto& s = seam();
    const std::lock_guard<std::mutex> guard(s.mutex);
    s.active = false;
    s.uid.reset();
}

} // namespace test_seam
} // namespace nimbal::platform
