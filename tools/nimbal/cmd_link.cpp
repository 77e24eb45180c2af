#include "nimbal/commands.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_links.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runLink(const GlobalOptions& options, const Arguments& arguments) {
    if (arguments.size() != 2) {
        return usageError(kLinkCommand);
    }
    Logger::getInstance()->setLogLevel(options.verbosity, "nimbal", nullptr);
    if (!utilCreateSymlinkFromPathToPath(arguments[0], arguments[1])) {
        std::fprintf(stderr, "nimbal: link failed\n");
        return kExitFailed;
    }
    return 0;
}

} // namespace

const Command kLinkCommand{"link", "TARGET PLACE", runLink};

} // namespace nimbal::tool
