#include <NimbalBridge/util_process.h>

#include "platform/process_spawn.h"

#include <algorithm>

namespace {

// ASCII only, whatever the locale says a letter is.
bool isSchemeStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeCharacter(char c) {
    return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// An absolute URL: a scheme (a letter, then letters, digits, "+", "-" or
// "."), a colon, and something after it. Text that starts with a letter can
// never be taken by the opener for an option.
bool isAbsoluteUrl(const std::string& text) {
    const std::string::size_type colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() ||
        !isSchemeStart(text[0])) {
        return false;
    }
    return std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(colon),
                       isSchemeCharacter);
}

} // namespace

bool utilOpenURL(const std::string& url) {
    if (!isAbsoluteUrl(url)) {
        return false;
    }
    nimbal::platform::SpawnRequest request;
    request.program = "xdg-open";
    request.argv = {"xdg-open", url};
    request.searchPath = true;
    int error = 0;
    // The opener hands the URL on and ends by itself; the reaper collects it.
    return static_cast<bool>(nimbal::platform::spawnProcess(request, error));
}
