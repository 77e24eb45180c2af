#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/logger.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace nimbal::tool {

std::optional<long> parseNumber(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

void startLogging(const GlobalOptions& options) {
    Logger::getInstance()->setLogLevel(options.verbosity, "nimbal", nullptr);
}

int runYesNoOperation(const Command& command, const GlobalOptions& options,
                      const Arguments& arguments, std::size_t argumentCount,
                      const std::function<bool()>& operation) {
    if (const int refused = refuseOptions(command, arguments); refused != 0) {
        return refused;
    }
    if (arguments.size() != argumentCount) {
        return usageError(command);
    }
    startLogging(options);
    if (!operation()) {
        std::fprintf(stderr, "nimbal: %s failed\n", command.name);
        return kExitFailed;
    }
    return 0;
}

int usageError(const Command& command) {
    std::fprintf(stderr, "usage: nimbal %s%s%s (see nimbal %s --help)\n", command.name,
                 *command.usage != '\0' ? " " : "", command.usage, command.name);
    return kExitUsage;
}

int unknownOption(const Command& command, const std::string& option) {
    std::fprintf(stderr, "nimbal %s: unknown option %s (see nimbal %s --help)\n", command.name,
                 option.c_str(), command.name);
    return kExitUsage;
}

void printCommandHelp(const Command& command) {
    std::printf("usage: nimbal %s%s%s\n\n", command.name, *command.usage != '\0' ? " " : "",
                command.usage);
    // The summary may run over several lines; each is indented alike.
    std::string summary = command.summary;
    for (std::size_t start = 0; start <= summary.size();) {
        const std::size_t end = std::min(summary.find('\n', start), summary.size());
        std::printf("  %s\n", summary.substr(start, end - start).c_str());
        start = end + 1;
    }
    std::printf("\nexample:\n  %s\n", command.example);
}

} // namespace nimbal::tool
