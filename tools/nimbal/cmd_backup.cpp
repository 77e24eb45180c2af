/*
 * Moves a path aside through utilBackupFolderIfExits and prints the name it went to. The possible
 * reason for a failure is worked out before the call and used only when the call answers false. A
 * missing path is no failure: the command then succeeds without output.
 */
#include "nimbal/causes.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_backup.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runBackup(const GlobalOptions& options, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kBackupCommand, arguments, 1, status);
    if (!line) {
        return status;
    }
    const std::string& path = line->operands()[0];
    startLogging(options);
    // A set Cause from checkPresent means the path could not be found, which needs no complaint,
    // so the result is inverted into an empty Cause. Only an item that is there has its parent
    // folder tested, since the rename happens in that folder.
    const Cause cause = checkPresent("cannot back up", path)
                            ? Cause()
                            : checkWritableParent("cannot back up into", path);
    std::string backupPath;
    if (!utilBackupFolderIfExits(path, backupPath, false)) {
        return failure(kBackupCommand,
                       cause ? *cause : "cannot back up '" + path + "' (the log tells more)");
    }
    // Nothing stood there: nothing to print.
    if (!backupPath.empty()) {
        std::printf("%s\n", backupPath.c_str());
    }
    return 0;
}

} // namespace

const Command kBackupCommand{
    "backup", "PATH",
    "move PATH aside to its next numbered backup name PATH_bkpN, deleting older\n"
    "backups, and print that name (nothing when PATH is missing)",
    "nimbal backup \"/tmp/sandbox/Kavelin\"", runBackup};

} // namespace nimbal::tool
