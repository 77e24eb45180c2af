#include "nimbal/commands.h"

#include <NimbalBridge/util_base64.h>

#include <cstdio>

namespace nimbal::tool {
namespace {

int runTempdir(const GlobalOptions& /*options*/, const Arguments& arguments) {
    if (const int refused = refuseOptions(kTempdirCommand, arguments); refused != 0) {
        return refused;
    }
    if (!arguments.empty()) {
        return usageError(kTempdirCommand);
    }
    std::string folder;
    if (!utilCreateAndGetTempFolderPath(folder)) {
        std::fprintf(stderr, "nimbal: cannot create a folder under /tmp\n");
        return kExitFailed;
    }
    std::printf("%s\n", folder.c_str());
    return 0;
}

} // namespace

const Command kTempdirCommand{"tempdir", "", "make a fresh folder /tmp/UUID and print its path",
                              "nimbal tempdir", runTempdir};

} // namespace nimbal::tool
