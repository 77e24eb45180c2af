#include <NimbalBridge/util_user_folder.h>
#include <NimbalBridge/zuda_helpers.h>

#include "logging/files/user_logs_folder.h"
#include "platform/users/user_ids.h"

#include <cerrno>
#include <cstdio>

namespace zuda {
namespace {

constexpr std::size_t kTempPathBuffer = 512;

bool composePath(char (&buffer)[kTempPathBuffer], const char* format, const std::string& home) {
    const int written = std::snprintf(buffer, sizeof buffer, format, home.c_str());
    return written > 0 && static_cast<std::size_t>(written) < sizeof buffer;
}

} // namespace

bool getUserFolderPath(std::string& home) {
    return util_getUserFolderPath(home);
}

bool getUserFolder(std::string& home) {
    // Unlike utilGetUserFolderPath, a refused switch gives no folder at all
    // rather than the current user's.
    const nimbal::platform::EffectiveUserSwitch consoleUser(nimbal::platform::consoleUserId());
    if (consoleUser.refused()) {
        return false;
    }
    return getUserFolderPath(home);
}

namespace detail {

nimbal::platform::Result<nimbal::platform::UniqueFd> openLogsFolder(std::string& logsFolder) {
    std::string home;
    if (!getUserFolder(home)) {
        return nimbal::platform::Status{EPERM};
    }
    // A home folder path too long for the folder buffer gives no logs folder.
    char library[kTempPathBuffer];
    char logs[kTempPathBuffer];
    if (!composePath(library, "%s/Library", home) || !composePath(logs, "%s/Library/Logs", home)) {
        return nimbal::platform::Status{ENAMETOOLONG};
    }
    auto folder = makeLogsFolder(home);
    if (folder) {
        logsFolder = logs;
    }
    return folder;
}

} // namespace detail

bool getTempPath(std::string& logsFolder) {
    return detail::openLogsFolder(logsFolder).ok();
}

} // namespace zuda
