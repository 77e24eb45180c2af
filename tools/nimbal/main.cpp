#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/system_root.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace nimbal::tool {
namespace {

constexpr const char* kVersion = "10.0.0.163";

// applyGlobalOptions() and main() look these up by name, so a renamed entry must be changed there
// as well.
const std::vector<Option> kGlobalOptions = {
    {"root", "DIR", "stage the fixed install locations under DIR"},
    {"verbosity", "N", "log verbosity 1 (fatal only) to 6 (everything), default 4"},
    {"version", nullptr, "print the tool's version"},
};

// A command's line in the list: its usage on one line.
void printCommandLine(const Command& command) {
    if (*command.usage == '\0') {
        std::printf("  %s\n", command.name);
        return;
    }
    std::string usage;
    for (const char* at = command.usage; *at != '\0'; ++at) {
        if (*at != '\n') {
            usage += *at;
            continue;
        }
        usage += ' ';
        while (at[1] == ' ') {
            ++at;
        }
    }
    std::printf("  %-10s %s\n", command.name, usage.c_str());
}

void printHelp() {
    std::printf("usage: nimbal [--root DIR] [--verbosity N] COMMAND [ARGS]\n"
                "       nimbal --help | --version\n\n");
    printOptions(kGlobalOptions, 16);
    std::printf("\ncommands (nimbal COMMAND --help tells more):\n");
    for (const Command* command : allCommands()) {
        printCommandLine(*command);
        for (const Command* subcommand : command->subcommands) {
            printCommandLine(*subcommand);
        }
    }
}

// The match is exact: unlike long options, command names cannot be abbreviated.
const Command* findCommand(const std::string& name) {
    for (const Command* command : allCommands()) {
        if (name == command->name) {
            return command;
        }
    }
    return nullptr;
}

int globalUsageError(const std::string& what) {
    std::fprintf(stderr, "nimbal: %s (see nimbal --help)\n", what.c_str());
    return kExitUsage;
}

// Applies --root and --verbosity; 0, or the usage error's status.
int applyGlobalOptions(const ParsedLine& line, GlobalOptions& options) {
    // The root is set before --verbosity is checked, but a refusal of either ends the run before
    // any command starts.
    if (const std::string* root = line.value("root");
        root != nullptr && !nimbal::platform::setSystemRoot(*root)) {
        return globalUsageError("--root needs an existing absolute folder");
    }
    if (const std::string* text = line.value("verbosity"); text != nullptr) {
        const auto number = parseNumber(*text);
        if (!number || *number < 1 || *number > 6) {
            return globalUsageError("--verbosity needs a number from 1 to 6");
        }
        options.verbosity = static_cast<int>(*number);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The command name is the first operand; what follows is the command's.
    const OptionsRead read = readOptions(kGlobalOptions, 1, Arguments(argv + 1, argv + argc));
    if (read.outcome == OptionsRead::Outcome::Help) {
        printHelp();
        return 0;
    }
    if (read.outcome == OptionsRead::Outcome::Refused) {
        return globalUsageError(read.refusal);
    }
    if (read.line.has("version")) {
        std::printf("nimbal %s\n", kVersion);
        return 0;
    }
    GlobalOptions options;
    if (const int refused = applyGlobalOptions(read.line, options); refused != 0) {
        return refused;
    }
    const Arguments& operands = read.line.operands();
    if (operands.empty()) {
        return globalUsageError("no command given");
    }
    const Command* command = findCommand(operands[0]);
    if (command == nullptr) {
        return globalUsageError("unknown command " + operands[0]);
    }
    return command->run(options, Arguments(operands.begin() + 1, operands.end()));
}

// Every command ends here: what it printed is flushed and checked, so that a
// full disk or a closed pipe (SIGPIPE ignored) is a failure with one line on
// standard error, never a silent success.
int finishOutput(int status) {
    // The C library drops what it could not write and tells no more than
    // the error flag: the errno of that failed write is still here unless
    // the command did more after it.
    const int earlier = errno;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = flushed ? earlier : errno;
    if (flushed && std::ferror(stdout) == 0) {
        return status;
    }
    std::fprintf(stderr, "nimbal: cannot write standard output: %s\n",
                 std::strerror(error != 0 ? error : EIO));
    return status == 0 ? kExitFailed : status;
}

} // namespace nimbal::tool

int main(int argc, char** argv) {
    return nimbal::tool::finishOutput(nimbal::tool::main(argc, argv));
}
