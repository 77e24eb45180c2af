#include <NimbalBridge/util_process.h>

#include "platform/process_spawn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The desktop's opener where the system keeps it; a privileged host runs
// this one.
constexpr const char* kSystemOpener = "/usr/bin/xdg-open";

// ASCII only, whatever the locale says a letter is.
bool isSchemeStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isSchemeCharacter(char c) {
    return isSchemeStart(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
}

// The unreserved and reserved characters of RFC 3986.
bool isUrlCharacter(char c) {
    return isSchemeStart(c) || isDigit(c) ||
           (c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr);
}

// Only URL characters, and "%" only as the start of a "%XX" escape: no
// blanks, control characters or bytes outside ASCII.
bool hasOnlyUrlCharacters(const std::string& text) {
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isUrlCharacter(text[i])) {
            return false;
        }
    }
    return true;
}

// An absolute URL: a scheme (a letter, then letters, digits, "+", "-" or
// "."), a colon, and something after it, all of it URL characters. Text that
// starts with a letter can never be taken by the opener for an option.
bool isAbsoluteUrl(const std::string& text) {
    const std::string::size_type colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() ||
        !isSchemeStart(text[0])) {
        return false;
    }
    return std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(colon),
                       isSchemeCharacter) &&
           hasOnlyUrlCharacters(text);
}

// The opener is looked up in PATH, except in a privileged (set-uid or
// set-gid) host, whose PATH comes from whoever started it: there, as when
// there is no PATH at all, it is the system's own.
nimbal::platform::SpawnRequest openerRequest(const std::string& url) {
    nimbal::platform::SpawnRequest request;
    request.searchPath = ::secure_getenv("PATH") != nullptr;
    request.program = request.searchPath ? "xdg-open" : kSystemOpener;
    request.argv = {request.program, url};
    return request;
}

} // namespace

bool utilOpenURL(const std::string& url) {
    if (!isAbsoluteUrl(url)) {
        return false;
    }
    // The opener hands the URL on and ends by itself; the reaper collects it.
    return nimbal::platform::spawnProcess(openerRequest(url)).ok();
}
