#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/system_root.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace nimbal::tool {
namespace {

constexpr const char* kVersion = "10.0.0.163";

// New commands go on lines of their own, so that additions made side by
// side merge without touching each other's lines.
// clang-format off
const Command* const kCommands[] = {
    &kHomeCommand,   &kLogCommand,   &kBackupCommand,  &kRestoreCommand,   &kLinkCommand,
    &kCopyCommand,   &kChownCommand, &kMonitorCommand, &kBroadcastCommand, &kSignoutCommand,
    &kBase64Command, &kUuidCommand,  &kTempdirCommand, &kLocationsCommand,
    &kRunCommand, &kOpenCommand,
    &kInfoCommand,
    &kLockCommand,
    &kCloseNotifiersCommand,
};
// clang-format on

void printHelp() {
    std::printf("usage: nimbal [--root DIR] [--verbosity N] COMMAND [ARGS]\n"
                "       nimbal --help | --version\n\n"
                "  --root DIR       stage the fixed install locations under DIR\n"
                "  --verbosity N    log verbosity 1 (fatal only) to 6 (everything), default 4\n\n"
                "commands (nimbal COMMAND --help tells more):\n");
    for (const Command* command : kCommands) {
        if (*command->usage == '\0') {
            std::printf("  %s\n", command->name);
        } else {
            std::printf("  %-10s %s\n", command->name, command->usage);
        }
    }
}

const Command* findCommand(const std::string& name) {
    for (const Command* command : kCommands) {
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

} // namespace

int main(int argc, char** argv) {
    GlobalOptions options;
    int at = 1;
    for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
        const std::string option = argv[at];
        if (option == "--help") {
            printHelp();
            return 0;
        }
        if (option == "--version") {
            std::printf("nimbal %s\n", kVersion);
            return 0;
        }
        if (option != "--root" && option != "--verbosity") {
            return globalUsageError("unknown option " + option);
        }
        if (at + 1 >= argc) {
            return globalUsageError("option " + option + " needs a value");
        }
        const std::string value = argv[++at];
        if (option == "--root") {
            if (!nimbal::platform::setSystemRoot(value)) {
                return globalUsageError("--root needs an existing absolute folder");
            }
        } else {
            const auto number = parseNumber(value);
            if (!number || *number < 1 || *number > 6) {
                return globalUsageError("--verbosity needs a number from 1 to 6");
            }
            options.verbosity = static_cast<int>(*number);
        }
    }
    if (at >= argc) {
        printHelp();
        return kExitUsage;
    }
    const Command* command = findCommand(argv[at]);
    if (command == nullptr) {
        return globalUsageError(std::string("unknown command ") + argv[at]);
    }
    const Arguments arguments(argv + at + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--help") {
        printCommandHelp(*command);
        return 0;
    }
    return command->run(options, arguments);
}

} // namespace nimbal::tool

int main(int argc, char** argv) {
    return nimbal::tool::main(argc, argv);
}
