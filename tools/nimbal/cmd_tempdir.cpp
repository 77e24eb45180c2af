/*
 * Makes one new folder under /tmp and prints its path, after a parse that accepts no operands.
 */
#include "nimbal/causes.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_base64.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runTempdir(const GlobalOptions& /*options*/, const Arguments& arguments) {
    int status = 0;
    const auto line = parseCommandLine(kTempdirCommand, arguments, 0, status);
    if (!line) {
        return status;
    }
    // The cause is taken before the attempt, so that a failure can be explained. It does not stop
    // the command by itself: only a failed creation does.
    const Cause cause = checkWritableFolder("cannot make a folder in", "/tmp");
    std::string folder;
    if (!utilCreateAndGetTempFolderPath(folder)) {
        return failure(kTempdirCommand, cause ? *cause : "cannot make a folder in '/tmp'");
    }
    std::printf("%s\n", folder.c_str());
    return 0;
}

} // namespace

const Command kTempdirCommand{"tempdir", "", "make a fresh folder /tmp/UUID and print its path",
                              "nimbal tempdir", runTempdir};

} // namespace nimbal::tool
