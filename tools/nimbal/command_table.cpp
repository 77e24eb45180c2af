#include "nimbal/commands.h"

namespace nimbal::tool {

const std::vector<const Command*>& allCommands() {
    // New commands go on lines of their own, so that additions made side by
    // side merge without touching each other's lines.
    // clang-format off
    static const std::vector<const Command*> commands = {
        &kHomeCommand,   &kLogCommand,   &kBackupCommand,  &kRestoreCommand,   &kLinkCommand,
        &kCopyCommand,   &kChownCommand, &kMonitorCommand, &kBroadcastCommand, &kSignoutCommand,
        &kBase64Command, &kUuidCommand,  &kTempdirCommand, &kLocationsCommand,
        &kRunCommand, &kOpenCommand,
        &kInfoCommand,
        &kLockCommand,
        &kCloseNotifiersCommand,
        &kCompletionCommand,
    };
    // clang-format on
    return commands;
}

} // namespace nimbal::tool
