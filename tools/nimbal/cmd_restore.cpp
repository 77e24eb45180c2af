#include "nimbal/causes.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_backup.h>

namespace nimbal::tool {
namespace {

int runRestore(const GlobalOptions& options, const Arguments& arguments) {
    return runCheckedOperation(
        kRestoreCommand, options, arguments, 2,
        [](const Arguments& operands) {
            // Each check is wrapped in a function, and they are listed from source to target. Both
            // parent folders need to be writable, because a move removes an entry from one and
            // adds it to the other.
            return firstCause({[&] { return checkPresent("cannot move", operands[0]); },
                               [&] { return checkWritableParent("cannot move", operands[0]); },
                               [&] { return checkWritableParent("cannot move to", operands[1]); }});
        },
        [](const Arguments& operands) { return utilRestoreFolder(operands[0], operands[1]); },
        [](const Arguments& operands) {
            return "cannot move '" + operands[0] + "' to '" + operands[1] + "'";
        });
}

} // namespace

const Command kRestoreCommand{"restore",
                              "FROM TO",
                              "move FROM to TO, replacing whatever stands at TO",
                              "nimbal restore /tmp/sandbox/Kavelin_bkp1 /tmp/sandbox/Kavelin",
                              runRestore,
                              {},
                              {offerFiles()}};

} // namespace nimbal::tool
