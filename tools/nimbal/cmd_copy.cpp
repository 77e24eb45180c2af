#include "nimbal/causes.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_links.h>

namespace nimbal::tool {
namespace {

int runCopy(const GlobalOptions& options, const Arguments& arguments) {
    return runCheckedOperation(
        kCopyCommand, options, arguments, 2,
        [](const Arguments& operands) {
            // Wrapping the checks in functions delays them: the folder is looked at only when the
            // source is readable, and the source's reason wins when both are at fault.
            return firstCause(
                {[&] { return checkReadable("cannot open", operands[0]); },
                 [&] { return checkWritableFolder("cannot copy into", operands[1]); }});
        },
        [](const Arguments& operands) {
            return utilCopySrcFileToDstFolder(operands[0], operands[1], false);
        },
        [](const Arguments& operands) {
            return "cannot copy '" + operands[0] + "' into '" + operands[1] + "'";
        });
}

} // namespace

const Command kCopyCommand{"copy",
                           "FILE FOLDER",
                           "copy FILE into FOLDER under its own name",
                           "nimbal copy notes.txt /tmp/sandbox",
                           runCopy,
                           {},
                           {offerFiles(), offerFolders()}};

} // namespace nimbal::tool
