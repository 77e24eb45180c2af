/*
 * Prints one new UUID on standard output, after a parse that accepts no operands. When the library
 * cannot supply one, nothing goes to standard output and the run ends with kExitFailed.
 */
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_base64.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runUuid(const GlobalOptions& /*options*/, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kUuidCommand, arguments, 0, status);
    if (!line) {
        return status;
    }
    std::string uuid;
    if (!utilGetUUIDString(uuid)) {
        return failure(kUuidCommand, "no random bytes to make a UUID from");
    }
    std::printf("%s\n", uuid.c_str());
    return 0;
}

} // namespace

const Command kUuidCommand{"uuid", "", "print a fresh random UUID in upper case", "nimbal uuid",
                           runUuid};

} // namespace nimbal::tool
