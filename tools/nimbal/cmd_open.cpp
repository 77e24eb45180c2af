/*
 * Opens one URL by handing the operand to utilOpenURL within runCheckedOperation.
 */
#include "nimbal/causes.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_process.h>

namespace nimbal::tool {
namespace {

int runOpen(const GlobalOptions& options, const Arguments& arguments) {
    // The first function gives an empty Cause because nothing is checked beforehand. The last one
    // therefore words its message to cover both a bad URL and a handler that did not start.
    return runCheckedOperation(
        kOpenCommand, options, arguments, 1, [](const Arguments& /*operands*/) { return Cause(); },
        [](const Arguments& operands) { return utilOpenURL(operands[0]); },
        [](const Arguments& operands) {
            return "cannot open '" + operands[0] +
                   "': no absolute URL, or no handler could be started";
        });
}

} // namespace

const Command kOpenCommand{
    "open", "URL",
    "open the absolute URL (scheme:...) with the desktop's default handler\n"
    "(xdg-open); fails when the text is no URL or no handler could be started",
    "nimbal open https://example.com/", runOpen};

} // namespace nimbal::tool
