#include "nimbal/causes.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_process.h>

#include "util/process/url_check.h"

#include <cstdlib>

namespace nimbal::tool {
namespace {

// Why the library would refuse the text as no absolute URL, if it would.
Cause checkUrl(const std::string& url) {
    const std::string verb = "cannot open '" + url + "': ";
    const nimbal::util::UrlCheck check = nimbal::util::checkAbsoluteUrl(url);
    switch (check.fault) {
    case nimbal::util::UrlFault::None:
        return std::nullopt;
    case nimbal::util::UrlFault::NotAbsolute:
        return verb + "not an absolute URL (SCHEME:REST)";
    case nimbal::util::UrlFault::BadEscape:
        return verb + "a % not followed by two hex digits";
    case nimbal::util::UrlFault::BadCharacter:
        break;
    }
    return verb + "a character a URL cannot hold at " + std::to_string(check.at + 1) +
           " (write a blank as %20)";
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
