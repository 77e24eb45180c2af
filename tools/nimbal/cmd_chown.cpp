#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_links.h>

namespace nimbal::tool {
namespace {

int runChown(const GlobalOptions& options, const Arguments& arguments) {
    return runYesNoOperation(kChownCommand, options, arguments, 1,
                             [&arguments] { return utilChown(arguments[0]); });
}

} // namespace

const Command kChownCommand{
    "chown", "ROOT",
    "give ROOT and everything below it owner and group 0 (as root); links are\n"
    "changed themselves, never what they point to",
    "nimbal chown /tmp/sandbox/Kavelin", runChown};

} // namespace nimbal::tool
