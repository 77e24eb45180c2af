#include "nimbal/causes.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_backup.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace nimbal::tool {
namespace {

// The library names the backup "<parent>//<name>_bkpN", with "." for the
// parent of a bare name; the tool prints it with single slashes, and a bare
// name's backup as a bare name.
std::string shownPath(const std::string& given, const std::string& made) {
    std::string shown = withSingleSlashes(made);
    if (given.compare(0, 2, "./") != 0 && shown.compare(0, 2, "./") == 0) {
        shown.erase(0, 2);
    }
    return shown;
}

int runBackup(const GlobalOptions& options, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kBackupCommand, arguments, 1, status);
    if (!line) {
        return status;
    }
    const std::string& path = line->operands()[0];
    startLogging(options);
    // Nothing standing there is no failure for the library, nor for the tool,
    // but it is said; a path that cannot be looked at is a failure.
    struct stat standing {};
    if (::lstat(path.c_str(), &standing) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            return failure(kBackupCommand, causeText("cannot back up", path, errno));
        }
        std::fprintf(stderr, "nimbal: %s: %s\n", kBackupCommand.name,
                     causeText("nothing to back up at", path, errno).c_str());
        return 0;
    }
    const Cause cause = checkWritableParent("cannot back up into", path);
    std::string backupPath;
    if (!utilBackupFolderIfExits(path, backupPath, false)) {
        return failure(kBackupCommand,
                       cause ? *cause : "cannot back up '" + path + "' (the log tells more)");
    }
    if (!backupPath.empty()) {
        std::printf("%s\n", shownPath(path, backupPath).c_str());
    }
    return 0;
}

} // namespace

const Command kBackupCommand{
    "backup",
    "PATH",
    "move PATH aside to its next numbered backup name PATH_bkpN, deleting older\n"
    "backups, and print that name; when nothing stands at PATH, say so on standard\n"
    "error, print nothing and end with status 0",
    "nimbal backup \"/tmp/sandbox/Kavelin\"",
    runBackup,
    {},
    {offerFiles()}};

} // namespace nimbal::tool
