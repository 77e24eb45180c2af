#include "nimbal/commands.h"

#include <NimbalBridge/util_base64.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runUuid(const GlobalOptions& /*options*/, const Arguments& arguments) {
    if (const int refused = refuseOptions(kUuidCommand, arguments); refused != 0) {
        return refused;
    }
    if (!arguments.empty()) {
        return usageError(kUuidCommand);
    }
    std::string uuid;
    if (!utilGetUUIDString(uuid)) {
        return kExitFailed;
    }
    std::printf("%s\n", uuid.c_str());
    return 0;
}

} // namespace

const Command kUuidCommand{"uuid", "", "print a fresh random UUID in upper case", "nimbal uuid",
                           runUuid};

} // namespace nimbal::tool
