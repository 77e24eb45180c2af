#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_process.h>

namespace nimbal::tool {
namespace {

int runOpen(const GlobalOptions& options, const Arguments& arguments) {
    return runYesNoOperation(kOpenCommand, options, arguments, 1,
                             [&arguments] { return utilOpenURL(arguments[0]); });
}

} // namespace

const Command kOpenCommand{
    "open", "URL",
    "open the absolute URL (scheme:...) with the desktop's default handler\n"
    "(xdg-open); fails when the text is no URL or no handler could be started",
    "nimbal open https://example.com/", runOpen};

} // namespace nimbal::tool
