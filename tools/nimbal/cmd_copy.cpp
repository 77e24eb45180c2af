#include "nimbal/commands.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_links.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runCopy(const GlobalOptions& options, const Arguments& arguments) {
    if (arguments.size() != 2) {
        return usageError(kCopyCommand);
    }
    Logger::getInstance()->setLogLevel(options.verbosity, "nimbal", nullptr);
    if (!utilCopySrcFileToDstFolder(arguments[0], arguments[1], false)) {
        std::fprintf(stderr, "nimbal: copy failed\n");
        return kExitFailed;
    }
    return 0;
}

} // namespace

const Command kCopyCommand{"copy", "FILE FOLDER", runCopy};

} // namespace nimbal::tool
