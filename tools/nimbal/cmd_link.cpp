/*
 * Makes a symbolic link with utilCreateSymlinkFromPathToPath, framed by runCheckedOperation. The
 * operands follow the order of the library call, the target first and the link's place second.
 */
#include "nimbal/causes.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_links.h>

namespace nimbal::tool {
namespace {

int runLink(const GlobalOptions& options, const Arguments& arguments) {
    return runCheckedOperation(
        kLinkCommand, options, arguments, 2,
        [](const Arguments& operands) {
            // Only the folder that will hold the link is tested. A missing target is no obstacle,
            // since a symbolic link may point to nothing.
            return checkWritableParent("cannot make a link in", operands[1]);
        },
        [](const Arguments& operands) {
            return utilCreateSymlinkFromPathToPath(operands[0], operands[1]);
        },
        [](const Arguments& operands) {
            return "cannot link '" + operands[1] + "' to '" + operands[0] + "'";
        });
}

} // namespace

const Command kLinkCommand{
    "link", "TARGET PLACE",
    "make PLACE a symbolic link to TARGET; an item standing at PLACE is moved\n"
    "aside first and deleted once the link exists",
    "nimbal link /opt/kavelin/current /tmp/sandbox/current", runLink};

} // namespace nimbal::tool
