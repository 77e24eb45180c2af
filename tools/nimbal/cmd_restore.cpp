#include "nimbal/commands.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_backup.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runRestore(const GlobalOptions& options, const Arguments& arguments) {
    if (arguments.size() != 2) {
        return usageError(kRestoreCommand);
    }
    Logger::getInstance()->setLogLevel(options.verbosity, "nimbal", nullptr);
    if (!utilRestoreFolder(arguments[0], arguments[1])) {
        std::fprintf(stderr, "nimbal: restore failed\n");
        return kExitFailed;
    }
    return 0;
}

} // namespace

const Command kRestoreCommand{"restore", "FROM TO", runRestore};

} // namespace nimbal::tool
