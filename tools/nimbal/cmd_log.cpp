#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/logger.h>

#include <cstdio>
#include <cstring>

namespace nimbal::tool {
namespace {

using LogCall = void (Logger::*)(const char*, const char*, ...);

struct LevelCall {
    const char* name;
    LogCall call;
};

constexpr LevelCall kLevelCalls[] = {
    {"trace", &Logger::logTrace}, {"debug", &Logger::logDebug}, {"info", &Logger::logInfo},
    {"warn", &Logger::logWarn},   {"error", &Logger::logError}, {"fatal", &Logger::logFatal},
};

const LevelCall* findLevel(const std::string& name) {
    for (const auto& entry : kLevelCalls) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

int writeRecords(const GlobalOptions& options, long count, const LevelCall& level,
                 const std::string& component, const std::string& message) {
    startLogging(options);
    Logger* logger = Logger::getInstance();
    if (count == 0) {
        // The message is data, never a format.
        (logger->*level.call)(component.c_str(), "%s", message.c_str());
        return 0;
    }
    for (long number = 1; number <= count; ++number) {
        (logger->*level.call)(component.c_str(), "%s %ld", message.c_str(), number);
    }
    return 0;
}

// The options of `log` come first, and after --count K the level name; the
// COMPONENT and MESSAGE that follow are data, whatever they start with.
bool isLogOption(const std::string& argument) {
    return argument == "--path" || argument == "--swf" || argument == "--count";
}

int runLog(const GlobalOptions& options, const Arguments& arguments) {
    if (!arguments.empty() && (arguments[0] == "show" || arguments[0] == "follow")) {
        const Arguments rest(arguments.begin() + 1, arguments.end());
        return arguments[0] == "show" ? runLogShow(options, rest) : runLogFollow(options, rest);
    }
    if (!arguments.empty() && looksLikeOption(arguments[0]) && !isLogOption(arguments[0])) {
        return unknownOption(kLogCommand, arguments[0]);
    }
    if (arguments.size() == 1 && arguments[0] == "--path") {
        std::printf("%s\n", Logger::getInstance()->getLogFilePath().c_str());
        return 0;
    }
    if (arguments.size() == 2 && arguments[0] == "--swf") {
        startLogging(options);
        Logger::getInstance()->logSimpleMessage(arguments[1].c_str());
        return 0;
    }
    std::size_t at = 0;
    long count = 0;
    if (arguments.size() >= 2 && arguments[0] == "--count") {
        const auto parsed = parseNumber(arguments[1]);
        if (!parsed || *parsed < 1) {
            return usageError(kLogCommand);
        }
        count = *parsed;
        at = 2;
    }
    if (at > 0 && arguments.size() > at && looksLikeOption(arguments[at])) {
        return unknownOption(kLogCommand, arguments[at]);
    }
    if (arguments.size() != at + 3) {
        return usageError(kLogCommand);
    }
    const LevelCall* level = findLevel(arguments[at]);
    if (level == nullptr) {
        return usageError(kLogCommand);
    }
    return writeRecords(options, count, *level, arguments[at + 1], arguments[at + 2]);
}

} // namespace

const Command kLogCommand{
    "log", "[--count K] trace|debug|info|warn|error|fatal COMPONENT MESSAGE | --swf TEXT | --path",
    "write a record (K times) to the process log, or an SWF text \"LEVEL|||COMPONENT|||MESSAGE\",\n"
    "or print the log's path; nimbal log show and nimbal log follow read it back (see their "
    "--help)",
    "nimbal log info Installer \"Setup started\"", runLog};

} // namespace nimbal::tool
