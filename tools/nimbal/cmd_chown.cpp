/*
 * Hands a whole tree to owner and group 0 through utilChown, using runCheckedOperation for
 * parsing, logging and the failure text. checkChown only supplies the likely reason; the library
 * call is made even when it finds one.
 */
#include "nimbal/causes.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_links.h>

#include <cerrno>
#include <unistd.h>

namespace nimbal::tool {
namespace {

Cause checkChown(const std::string& root) {
    // Presence comes before privilege, so an ordinary user who mistypes ROOT reads that it does
    // not exist, not that permission is lacking.
    if (Cause missing = checkPresent("cannot change the owner of", root)) {
        return missing;
    }
    if (::geteuid() != 0) {
        return causeText("cannot change the owner of", root, EPERM);
    }
    return std::nullopt;
}

int runChown(const GlobalOptions& options, const Arguments& arguments) {
    return runCheckedOperation(
        kChownCommand, options, arguments, 1,
        [](const Arguments& operands) { return checkChown(operands[0]); },
        [](const Arguments& operands) { return utilChown(operands[0]); },
        [](const Arguments& operands) {
            return "cannot change the owner of everything below '" + operands[0] + "'";
        });
}

} // namespace

const Command kChownCommand{
    "chown", "ROOT",
    "give ROOT and everything below it owner and group 0 (as root); links are\n"
    "changed themselves, never what they point to",
    "nimbal chown /tmp/sandbox/Kavelin", runChown};

} // namespace nimbal::tool
