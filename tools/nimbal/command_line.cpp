#include "nimbal/command_line.h"
#include "nimbal/commands.h"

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

int usageError(const Command& command) {
    std::fprintf(stderr, "usage: nimbal %s %s\n", command.name, command.usage);
    return kExitUsage;
}

} // namespace nimbal::tool
