#include "nimbal/commands.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_links.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runChown(const GlobalOptions& options, const Arguments& arguments) {
    if (arguments.size() != 1) {
        return usageError(kChownCommand);
    }
    Logger::getInstance()->setLogLevel(options.verbosity, "nimbal", nullptr);
    if (!utilChown(arguments[0])) {
        std::fprintf(stderr, "nimbal: chown failed\n");
        return kExitFailed;
    }
    return 0;
}

} // namespace

const Command kChownCommand{"chown", "ROOT", runChown};

} // namespace nimbal::tool
