/*
 * Runs utilCloseAllNotificationWorkflows, which blocks until the notifiers are gone or its waits
 * run out, as an operation of runCheckedOperation. The command takes no operands, and its exit
 * status follows the library's answer.
 */
#include "nimbal/causes.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_notifier.h>

#include <cstdio>
#include <unistd.h>

namespace nimbal::tool {
namespace {

int runCloseNotifiers(const GlobalOptions& options, const Arguments& arguments) {
    // The precheck has nothing to look at and returns an empty Cause, so a failure is always
    // reported with the text of the last function.
    return runCheckedOperation(
        kCloseNotifiersCommand, options, arguments, 0,
        [](const Arguments& /*operands*/) { return Cause(); },
        [](const Arguments& /*operands*/) {
            // Up to 32 seconds of silence would look like a hang to a person.
            if (::isatty(STDERR_FILENO) != 0) {
                // Printed inside the operation, so that it appears after the command line was
                // accepted but before the blocking call. It goes to standard error to keep
                // standard output free for scripts.
                std::fprintf(stderr, "nimbal: close-notifiers: waiting up to 30 s for the update "
                                     "notifiers to quit, then up to 2 s after ending them\n");
            }
            return utilCloseAllNotificationWorkflows();
        },
        [](const Arguments& /*operands*/) {
            return std::string("a notifier still holds the notifier lock");
        });
}

} // namespace

const Command kCloseNotifiersCommand{
    "close-notifiers", "",
    "ask every running update notifier to quit, wait up to 30 seconds, then kill\n"
    "the processes whose executable path names \"KVN Updates Notifier\" and wait up\n"
    "to 2 seconds more; fails when a notifier still holds the notifier lock; on a\n"
    "terminal it says on standard error what it waits for",
    "nimbal close-notifiers", runCloseNotifiers};

} // namespace nimbal::tool
