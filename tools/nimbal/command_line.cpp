#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/logger.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
    std::fprintf(stderr, "usage: nimbal %s %s\n", command.name, command.usage);
    return kExitUsage;
}

} // namespace nimbal::tool
