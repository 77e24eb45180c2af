#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/util_notifier.h>

namespace nimbal::tool {
namespace {

int runCloseNotifiers(const GlobalOptions& options, const Arguments& arguments) {
    return runYesNoOperation(kCloseNotifiersCommand, options, arguments, 0,
                             utilCloseAllNotificationWorkflows);
}

} // namespace

const Command kCloseNotifiersCommand{
    "close-notifiers", "",
    "ask every running update notifier to quit, wait up to 30 seconds, then kill\n"
    "the processes whose executable path names \"KVN Updates Notifier\" and wait up\n"
    "to 2 seconds more; fails when a notifier still holds the notifier lock",
    "nimbal close-notifiers", runCloseNotifiers};

} // namespace nimbal::tool
