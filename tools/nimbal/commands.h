#pragma once

#include <string>
#include <vector>

namespace nimbal::tool {

using Arguments = std::vector<std::string>;

// Global options, read before the command name.
struct GlobalOptions {
    int verbosity = 4;
};

// What `nimbal NAME --help` prints, and the manual page repeats: the syntax
// after the name, what the command does, and one example.
struct Command {
    const char* name;
    const char* usage;
    const char* summary;
    const char* example;
    int (*run)(const GlobalOptions& options, const Arguments& arguments);
};

// Exit codes: 0 success, 1 the operation failed, 2 a usage error.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The command's syntax on standard error; kExitUsage.
int usageError(const Command& command);

// "nimbal NAME: unknown option OPTION" on standard error; kExitUsage.
int unknownOption(const Command& command, const std::string& option);

// The command's syntax, summary and example on standard output.
void printCommandHelp(const Command& command);

// Whether an argument reads as an option: it starts with "--".
inline bool looksLikeOption(const std::string& argument) {
    return argument.compare(0, 2, "--") == 0;
}

// For a command that takes no options: unknownOption() for the first argument
// that reads as one, 0 when there is none.
inline int refuseOptions(const Command& command, const Arguments& arguments) {
    for (const std::string& argument : arguments) {
        if (looksLikeOption(argument)) {
            return unknownOption(command, argument);
        }
    }
    return 0;
}

extern const Command kHomeCommand;
extern const Command kLogCommand;
extern const Command kBackupCommand;
extern const Command kRestoreCommand;
extern const Command kLinkCommand;
extern const Command kCopyCommand;
extern const Command kChownCommand;
extern const Command kMonitorCommand;
extern const Command kBroadcastCommand;
extern const Command kSignoutCommand;
extern const Command kBase64Command;
extern const Command kUuidCommand;
extern const Command kTempdirCommand;
extern const Command kLocationsCommand;
extern const Command kRunCommand;
extern const Command kOpenCommand;
extern const Command kInfoCommand;
extern const Command kLockCommand;
extern const Command kCloseNotifiersCommand;

// `log show` and `log follow`, reached through the log command.
int runLogShow(const GlobalOptions& options, const Arguments& arguments);
int runLogFollow(const GlobalOptions& options, const Arguments& arguments);

} // namespace nimbal::tool
