#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace nimbal::tool {

using Arguments = std::vector<std::string>;

// Global options, read before the command name.
struct GlobalOptions {
    int verbosity = 4;
};

// What the shell completion offers for an option's value or an operand.
enum class Offer {
    Nothing,  // free text (a component, a message, a number)
    Words,    // the words listed with it
    Files,    // paths of any kind
    Folders,  // folders only
    Programs, // program names from PATH, and paths
};

struct Completion {
    Offer offer = Offer::Nothing;
    std::vector<const char*> words = {};
};

inline Completion offerWords(std::vector<const char*> words) {
    return {Offer::Words, std::move(words)};
}
inline Completion offerFiles() {
    return {Offer::Files, {}};
}
inline Completion offerFolders() {
    return {Offer::Folders, {}};
}
inline Completion offerPrograms() {
    return {Offer::Programs, {}};
}

// One option of a command, as --help lists it, the command line reads it and
// the completion offers it.
struct Option {
    const char* name;  // the long name, without "--"
    const char* value; // what the value is called in the help; null for a flag
    const char* help;
    // What the completion offers for the value.
    Completion completes = {};
    // The one-letter spelling ("-p"), 0 for none.
    char shortName = 0;
    // The value may be left out; it is then given only as "--name=value".
    bool valueOptional = false;
};

// For `Command::dataAfter`: options are read wherever they stand.
constexpr std::size_t kOptionsAnywhere = static_cast<std::size_t>(-1);

// What `nimbal NAME --help` prints, what the manual page repeats and what the
// shell completion offers: the syntax after the name, what the command does,
// one example, its options, what each operand can be and the subcommands
// reached through it.
struct Command {
    const char* name;
    const char* usage;
    const char* summary;
    const char* example;
    int (*run)(const GlobalOptions& options, const Arguments& arguments);
    std::vector<Option> options = {};
    // What the completion offers for the first, second, ... operand; the
    // last entry stands for every operand after it too.
    std::vector<Completion> operands = {};
    // Once this many operands are read, the rest of the line is data, even
    // where it starts with a dash (a log message, a program's arguments).
    std::size_t dataAfter = kOptionsAnywhere;
    // Commands named "NAME WORD" that the first operand WORD leads to, each
    // with options of its own (log show, log follow).
    std::vector<const Command*> subcommands = {};
};

// Exit codes: 0 success, 1 the operation failed, 2 a usage error.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The command's syntax on standard error; kExitUsage.
int usageError(const Command& command);

// A usage error with its reason, "nimbal NAME: WHAT (see nimbal NAME --help)"
// on standard error; kExitUsage.
int usageError(const Command& command, const std::string& what);

// "nimbal: NAME: WHAT" on standard error; kExitFailed.
int failure(const Command& command, const std::string& what);

// "-p, --level L", "--wait[=SECONDS]": the option as the help spells it.
std::string spelledOption(const Option& option);

// One line for each option and one for -h/--help on standard output, the
// spellings padded to `width`.
void printOptions(const std::vector<Option>& options, int width);

// The command's syntax, summary, options and example on standard output.
void printCommandHelp(const Command& command);

// The commands in the order --help lists them.
const std::vector<const Command*>& allCommands();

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
extern const Command kCompletionCommand;

// `log show` and `log follow`, reached through the log command.
extern const Command kLogShowCommand;
extern const Command kLogFollowCommand;
int runLogShow(const GlobalOptions& options, const Arguments& arguments);
int runLogFollow(const GlobalOptions& options, const Arguments& arguments);

} // namespace nimbal::tool
