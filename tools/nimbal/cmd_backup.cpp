#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_backup.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runBackup(const GlobalOptions& options, const Arguments& arguments) {
    if (const int refused = refuseOptions(kBackupCommand, arguments); refused != 0) {
        return refused;
    }
    if (arguments.size() != 1) {
        return usageError(kBackupCommand);
    }
    startLogging(options);
    std::string backupPath;
    if (!utilBackupFolderIfExits(arguments[0], backupPath, false)) {
        std::fprintf(stderr, "nimbal: could not back up %s\n", arguments[0].c_str());
        return kExitFailed;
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
