#include <NimbalBridge/util_user_folder.h>
#include <NimbalBridge/zuda_helpers.h>

#include "logging/logs_folder.h"
#include "platform/user_ids.h"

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

bool getTempPath(std::string& logsFolder) {
    std::string home;
    if (!getUserFolder(home)) {
        return false;
    }
    // A home folder path too long for the folder buffer gives no logs folder.
    char library[kTempPathBuffer];
    char logs[kTempPathBuffer];
    if (!composePath(library, "%s/Library", home) || !composePath(logs, "%s/Library/Logs", home)) {
        return false;
    }
    if (!detail::makeLogsFolder(home)) {
        return false;
    }
    logsFolder = logs;
    return true;
}

} // namespace zuda
