#include "nimbal/causes.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_process.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nimbal::tool {
namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isSchemeCharacter(char c) {
    return isLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
}

bool isUrlCharacter(char c) {
    return isLetter(c) || isDigit(c) ||
           (c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr);
}

// What the library takes for an absolute URL: a scheme (a letter, then
// letters, digits, "+", "-" or "."), a colon, something after it, and only
// URL characters, "%" only as the start of "%XX". Why not, else.
Cause checkUrl(const std::string& url) {
    const std::string verb = "cannot open '" + url + "': ";
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= url.size() || !isLetter(url[0]) ||
        !std::all_of(url.begin() + 1, url.begin() + static_cast<std::ptrdiff_t>(colon),
                     isSchemeCharacter)) {
        return verb + "not an absolute URL (SCHEME:REST)";
    }
    for (std::size_t at = 0; at < url.size(); ++at) {
        if (url[at] == '%') {
            if (at + 2 >= url.size() || !isHexDigit(url[at + 1]) || !isHexDigit(url[at + 2])) {
                return verb + "a % not followed by two hex digits";
            }
            at += 2;
        } else if (!isUrlCharacter(url[at])) {
            return verb + "a character a URL cannot hold at " + std::to_string(at + 1) +
                   " (write a blank as %20)";
        }
    }
    return std::nullopt;
}

// The library starts xdg-open from PATH, or /usr/bin/xdg-open without one.
Cause checkOpener(const std::string& url) {
    std::string opener;
    const Cause missing = std::getenv("PATH") != nullptr ? findProgram("xdg-open", opener)
                                                         : findProgram("/usr/bin/xdg-open", opener);
    if (!missing) {
        return std::nullopt;
    }
    return "cannot open '" + url + "': no desktop handler: " + *missing;
}

int runOpen(const GlobalOptions& options, const Arguments& arguments) {
    return runCheckedOperation(
        kOpenCommand, options, arguments, 1,
        [](const Arguments& operands) {
            return firstCause(
                {[&] { return checkUrl(operands[0]); }, [&] { return checkOpener(operands[0]); }});
        },
        [](const Arguments& operands) { return utilOpenURL(operands[0]); },
        [](const Arguments& operands) {
            return "cannot open '" + operands[0] + "': xdg-open could not be started";
        });
}

} // namespace

const Command kOpenCommand{
    "open", "URL",
    "open the absolute URL (scheme:...) with the desktop's default handler\n"
    "(xdg-open, from PATH); fails, saying why, when the text is no URL or no\n"
    "handler is installed",
    "nimbal open https://example.com/", runOpen};

} // namespace nimbal::tool
