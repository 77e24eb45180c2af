#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_backup.h>

namespace nimbal::tool {
namespace {

int runRestore(const GlobalOptions& options, const Arguments& arguments) {
    return runYesNoOperation(kRestoreCommand, options, arguments, 2, [&arguments] {
        return utilRestoreFolder(arguments[0], arguments[1]);
    });
}

} // namespace

const Command kRestoreCommand{
    "restore", "FROM TO", "move FROM to TO, replacing whatever stands at TO",
    "nimbal restore /tmp/sandbox/Kavelin_bkp1 /tmp/sandbox/Kavelin", runRestore};

} // namespace nimbal::tool
