#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_links.h>

namespace nimbal::tool {
namespace {

int runLink(const GlobalOptions& options, const Arguments& arguments) {
    return runYesNoOperation(kLinkCommand, options, arguments, 2, [&arguments] {
        return utilCreateSymlinkFromPathToPath(arguments[0], arguments[1]);
    });
}

} // namespace

const Command kLinkCommand{
    "link", "TARGET PLACE",
    "make PLACE a symbolic link to TARGET; an item standing at PLACE is moved\n"
    "aside first and deleted once the link exists",
    "nimbal link /opt/kavelin/current /tmp/sandbox/current", runLink};

} // namespace nimbal::tool
