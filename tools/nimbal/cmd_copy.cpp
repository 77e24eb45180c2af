#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_links.h>

namespace nimbal::tool {
namespace {

int runCopy(const GlobalOptions& options, const Arguments& arguments) {
    return runYesNoOperation(kCopyCommand, options, arguments, 2, [&arguments] {
        return utilCopySrcFileToDstFolder(arguments[0], arguments[1], false);
    });
}

} // namespace

const Command kCopyCommand{"copy", "FILE FOLDER", "copy FILE into FOLDER under its own name",
                           "nimbal copy notes.txt /tmp/sandbox", runCopy};

} // namespace nimbal::tool
