/*
 * Writes records to the process log from the command line, or prints where that log lies. runLog
 * sends "show" and "follow" to their own commands, then picks between --path, --swf and a plain
 * record. Both writing routes run in the same order: check the arguments, start logging, compare
 * the record's level with the log's, write, then test whether the log can be written at all. That
 * last test sets the exit status, because the logging calls return nothing. kLevelCalls is the
 * shared table behind the name lookups, the calls and the notice about a dropped record.
 */
#include "nimbal/causes.h"
#include "nimbal/command_line.h"
#include "nimbal/commands.h"
#include "nimbal/log_view.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_user_folder.h>
#include <NimbalBridge/zuda_log_level.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::tool {
namespace {

using LogCall = void (Logger::*)(const char*, const char*, ...);

struct LevelCall {
    const char* name;
    const char* swfName; // as an SWF text spells it
    LogCall call;
    zuda::Log_Level level;
    int verbosity; // the least --verbosity that writes it
};

// Ordered from least to most severe: finishBelowLevel takes the first entry that the log accepts
// as the lowest one, so a new level has to go in at its rank.
constexpr LevelCall kLevelCalls[] = {
    {"trace", "TRACE", &Logger::logTrace, zuda::LEVEL_TRACE, 6},
    {"debug", "DEBUG", &Logger::logDebug, zuda::LEVEL_DEBUG, 5},
    {"info", "INFO", &Logger::logInfo, zuda::LEVEL_INFO, 4},
    {"warn", "WARN", &Logger::logWarn, zuda::LEVEL_WARN, 3},
    {"error", "ERROR", &Logger::logError, zuda::LEVEL_ERROR, 2},
    {"fatal", "FATAL", &Logger::logFatal, zuda::LEVEL_FATAL, 1},
};

const LevelCall* findLevel(const std::string& name) {
    for (const auto& entry : kLevelCalls) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

const LevelCall* findSwfLevel(const std::string& name) {
    for (const auto& entry : kLevelCalls) {
        if (name == entry.swfName) {
            return &entry;
        }
    }
    return nullptr;
}

// The level of an SWF text "LEVEL|||COMPONENT|||MESSAGE"; null for a text
// of another shape, which the library would write as an INFO message.
const LevelCall* levelOfSwf(const std::string& text) {
    // In "INFO|||a|||b" the first separator is at 4 and the second search starts at 7. Starting
    // past the whole separator keeps "INFO||||x" from counting one run of bars twice; it yields
    // null.
    const std::size_t first = text.find("|||");
    if (first == std::string::npos || text.find("|||", first + 3) == std::string::npos) {
        return nullptr;
    }
    return findSwfLevel(text.substr(0, first));
}

// A record below the log's level is dropped by the library without a word;
// the tool says so, and that is no failure (status 0). The level counts the
// marker files in.
int finishBelowLevel(const LevelCall& level) {
    const zuda::Log_Level taken = Logger::getInstance()->getCurrentLogLevel();
    const LevelCall* lowest = nullptr;
    for (const auto& entry : kLevelCalls) {
        // Stays null when the log's level lies above every entry; the notice then says that the
        // log takes "nothing and above".
        if (lowest == nullptr && entry.level >= taken) {
            lowest = &entry;
        }
    }
    std::fprintf(stderr,
                 "nimbal: log: %s record not written: the log takes %s and above "
                 "(--verbosity %d lets it through)\n",
                 level.name, lowest != nullptr ? lowest->name : "nothing", level.verbosity);
    return 0;
}

bool belowLevel(const LevelCall& level) {
    return level.level < Logger::getInstance()->getCurrentLogLevel();
}

void writeRecords(long count, const LevelCall& level, const std::string& component,
                  const std::string& message) {
    Logger* logger = Logger::getInstance();
    // Zero means that --count was not given, and the message goes out unnumbered. --count 1
    // differs from it: "x" becomes "x 1".
    if (count == 0) {
        // The message is data, never a format.
        (logger->*level.call)(component.c_str(), "%s", message.c_str());
        return;
    }
    for (long number = 1; number <= count; ++number) {
        (logger->*level.call)(component.c_str(), "%s %ld", message.c_str(), number);
    }
}

// Why there is no log path: the logs folder below the home folder could not
// be made.
std::string noLogPath() {
    std::string home;
    utilGetUserFolderPath(home);
    const std::string folder = home + "/Library/Logs";
    std::string existing = folder;
    struct stat status {};
    // Climbs to the nearest folder that exists, since that is where making the rest would fail.
    // With only /home/u present, /home/u/Library/Logs is cut to /home/u/Library and then to
    // /home/u. The root is kept as "/", which ends the loop.
    while (existing.size() > 1 && ::stat(existing.c_str(), &status) != 0) {
        existing.erase(existing.rfind('/') == 0 ? 1 : existing.rfind('/'));
    }
    const Cause cause = checkWritableFolder("cannot make the logs folder in", existing);
    // The folder found may turn out to be writable, and then there is no cause to quote; the text
    // falls back to naming the logs folder.
    return "no log path: " + (cause ? *cause : "the logs folder '" + folder + "' cannot be made");
}

// Whether the records could go out: the log file, or where it is missing
// its folder, takes writes from this process. The library writes a record or
// notes that it could not, and says nothing to its caller.
Cause checkLogWritable() {
    const std::string path = Logger::getInstance()->getLogFilePath();
    if (path.empty()) {
        return noLogPath();
    }
    // AT_EACCESS tests with the effective user and group, as opening the file would; the plain
    // check would use the real ones.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
        return std::nullopt;
    }
    // A missing file is no failure yet, as it can still be created, so the question passes to its
    // parent folder.
    if (errno == ENOENT) {
        return checkWritableParent("cannot write the log into", path);
    }
    return causeText("cannot write the log", path, errno);
}

int finishWriting() {
    const Cause cause = checkLogWritable();
    return cause ? failure(kLogCommand, *cause) : 0;
}

// One record for each line of standard input.
void writeInputLines(long count, const LevelCall& level, const std::string& component) {
    // An empty line is a record too, and a last line without a line feed still counts. With
    // --count 2 each line is written twice, numbered 1 and 2, before the next is read.
    for (std::string line; std::getline(std::cin, line);) {
        writeRecords(count, level, component, line);
    }
}

int writeLevelRecord(const GlobalOptions& options, const ParsedLine& line) {
    const Arguments& operands = line.operands();
    if (operands.size() != 3) {
        return usageError(kLogCommand);
    }
    const LevelCall* level = findLevel(operands[0]);
    if (level == nullptr) {
        return usageError(kLogCommand, "unknown level " + operands[0]);
    }
    int status = 0;
    const auto count = numberOption(kLogCommand, line, "count", 1, LONG_MAX, 0, status);
    // No value means that the option was refused, and status already holds what to return. An
    // absent --count does give a value, the default 0.
    if (!count) {
        return status;
    }
    // Comes after all checks of the arguments, so a refused line never starts logging, and before
    // belowLevel, which asks the running logger for its level.
    startLogging(options);
    // Tested before standard input is touched: with "-" and a level too low, nothing is read and a
    // single notice stands for all the lines.
    if (belowLevel(*level)) {
        return finishBelowLevel(*level);
    }
    if (operands[2] == "-") {
        writeInputLines(*count, *level, operands[1]);
    } else {
        writeRecords(*count, *level, operands[1], operands[2]);
    }
    return finishWriting();
}

int runLog(const GlobalOptions& options, const Arguments& arguments) {
    // Decided before parseCommandLine, because these two have options of their own that
    // parseLogView reads. Only the first word counts, so a later "show" is an ordinary operand.
    if (!arguments.empty() && (arguments[0] == "show" || arguments[0] == "follow")) {
        const Arguments rest(arguments.begin() + 1, arguments.end());
        return arguments[0] == "show" ? runLogShow(options, rest) : runLogFollow(options, rest);
    }
    int status = 0;
    const auto line = parseCommandLine(kLogCommand, arguments, status);
    if (!line) {
        return status;
    }
    const bool path = line->has("path");
    const std::string* swf = line->value("swf");
    if (path || swf != nullptr) {
        // --path and --swf each stand alone: neither goes with operands, with --count or with the
        // other.
        if (!line->operands().empty() || (path && swf != nullptr) || line->has("count")) {
            return usageError(kLogCommand);
        }
        if (path) {
            return printLogPath(kLogCommand); // read-only, see log_view.h
        }
        const LevelCall* level = levelOfSwf(*swf);
        if (level == nullptr) {
            return usageError(kLogCommand, "--swf needs LEVEL|||COMPONENT|||MESSAGE, LEVEL one of "
                                           "TRACE DEBUG INFO WARN ERROR FATAL");
        }
        startLogging(options);
        if (belowLevel(*level)) {
            return finishBelowLevel(*level);
        }
        // The text goes to the library whole, level and component included; levelOfSwf has only
        // looked at its shape and level.
        Logger::getInstance()->logSimpleMessage(swf->c_str());
        return finishWriting();
    }
    return writeLevelRecord(options, *line);
}

} // namespace

// The level names offered here repeat kLevelCalls by hand, as does the refusal text for --swf in
// runLog, so a new level has to be added in all three.
const Command kLogCommand{
    "log",
    "[--count K] trace|debug|info|warn|error|fatal COMPONENT MESSAGE | --swf TEXT | --path",
    "write a record (K times) to the process log, or an SWF text \"LEVEL|||COMPONENT|||MESSAGE\",\n"
    "or print the log's path; MESSAGE \"-\" writes one record for each line of\n"
    "standard input. Whatever follows COMPONENT is the message, dashes and all.\n"
    "A record below the log's level is not written, which standard error says\n"
    "(status 0); an SWF text of another shape is refused (status 2).\n"
    "nimbal log show and nimbal log follow read the log back (see their --help)",
    "nimbal log info Installer \"Setup started\"",
    runLog,
    {{"count", "K", "write K records numbered 1 to K"},
     {"swf", "TEXT", "write the SWF text LEVEL|||COMPONENT|||MESSAGE"},
     {"path", nullptr, "print the log's path (\"no log yet\" and status 1 without one)"}},
    {offerWords({"trace", "debug", "info", "warn", "error", "fatal"}), {}},
    2,
    {&kLogShowCommand, &kLogFollowCommand}};

} // namespace nimbal::tool
