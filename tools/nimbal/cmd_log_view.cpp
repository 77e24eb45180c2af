// The options and the output that `log show` and `log follow` share.
#include "nimbal/command_line.h"
#include "nimbal/log_view.h"

#include "logging/reading/byte_escape.h"
#include "logging/reading/log_location.h"
#include "logging/reading/log_time.h"

#include <NimbalBridge/zuda_log_level.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>

namespace nimbal::tool {
namespace {

using zuda::reading::EscapeSet;
using zuda::reading::LogRecord;
using zuda::reading::Millis;

// Between the lines of a message that held line feeds, in text output.
constexpr const char* kLineMarker = " \u23ce ";

struct LevelName {
    const char* name;
    int level;
};

// Our names, and journalctl's where they differ.
constexpr LevelName kLevelNames[] = {
    {"trace", zuda::LEVEL_TRACE}, {"debug", zuda::LEVEL_DEBUG}, {"info", zuda::LEVEL_INFO},
    {"notice", zuda::LEVEL_INFO}, {"warn", zuda::LEVEL_WARN},   {"warning", zuda::LEVEL_WARN},
    {"error", zuda::LEVEL_ERROR}, {"err", zuda::LEVEL_ERROR},   {"fatal", zuda::LEVEL_FATAL},
    {"crit", zuda::LEVEL_FATAL},  {"alert", zuda::LEVEL_FATAL}, {"emerg", zuda::LEVEL_FATAL},
};

std::optional<int> levelFromText(const std::string& text) {
    std::string lower;
    for (const char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const LevelName& entry : kLevelNames) {
        if (lower == entry.name) {
            return entry.level;
        }
    }
    const std::optional<long> number = parseNumber(text);
    if (number && *number >= zuda::LEVEL_TRACE && *number <= zuda::LEVEL_NONE) {
        return static_cast<int>(*number);
    }
    return std::nullopt;
}

int badValue(const Command& command, const char* option, const std::string& value) {
    std::fprintf(stderr, "nimbal %s: bad value for %s: %s (see nimbal %s --help)\n", command.name,
                 option, value.c_str(), command.name);
    return kExitUsage;
}

enum LongOnly { kPid = 1000, kFile, kJson };

constexpr option kShowOptions[] = {
    {"level", required_argument, nullptr, 'p'},
    {"priority", required_argument, nullptr, 'p'},
    {"component", required_argument, nullptr, 't'},
    {"identifier", required_argument, nullptr, 't'},
    {"pid", required_argument, nullptr, kPid},
    {"since", required_argument, nullptr, 'S'},
    {"until", required_argument, nullptr, 'U'},
    {"lines", required_argument, nullptr, 'n'},
    {"reverse", no_argument, nullptr, 'r'},
    {"json", no_argument, nullptr, kJson},
    {"output", required_argument, nullptr, 'o'},
    {"file", required_argument, nullptr, kFile},
    {"follow", no_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

bool readLines(const std::string& value, LogView& view) {
    view.linesGiven = true;
    if (value == "all") {
        view.lines.reset();
        return true;
    }
    const std::optional<long> number = parseNumber(value);
    if (!number || *number < 0) {
        return false;
    }
    view.lines = static_cast<std::size_t>(*number);
    return true;
}

bool readTime(const std::string& value, std::optional<Millis>& bound) {
    bound = zuda::reading::parseTimeSpec(value, zuda::reading::currentMillis());
    return bound.has_value();
}

// One option and its value into the view; 0, or the exit status of a usage
// error.
int takeOption(const Command& command, int option, const std::string& value, LogView& view) {
    switch (option) {
    case 'p':
        view.filter.minimumLevel = levelFromText(value);
        return view.filter.minimumLevel ? 0 : badValue(command, "--level", value);
    case 't':
        view.filter.components.push_back(value);
        return 0;
    case kPid:
        view.filter.sessions.push_back(value);
        return 0;
    case 'S':
        return readTime(value, view.filter.since) ? 0 : badValue(command, "--since", value);
    case 'U':
        return readTime(value, view.filter.until) ? 0 : badValue(command, "--until", value);
    case 'n':
        return readLines(value, view) ? 0 : badValue(command, "--lines", value);
    case 'r':
        view.reverse = true;
        return 0;
    case kJson:
        view.output = OutputFormat::Json;
        return 0;
    case 'o':
        if (value == "json") {
            view.output = OutputFormat::Json;
        } else if (value == "short") {
            view.output = OutputFormat::Short;
        } else {
            return badValue(command, "--output", value);
        }
        return 0;
    case kFile:
        view.file = value;
        return 0;
    case 'f':
        view.follow = true;
        return 0;
    case 'h':
        view.help = true;
        return 0;
    default:
        return usageError(command);
    }
}

} // namespace

int parseLogView(const Command& command, const Arguments& arguments, bool following,
                 LogView& view) {
    std::vector<std::string> words{std::string("nimbal ") + command.name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    optind = 0; // a fresh scan, as glibc reads it
    opterr = 0;
    for (;;) {
        const int option = ::getopt_long(static_cast<int>(words.size()), argv.data(),
                                         "+p:t:S:U:n:ro:fh", kShowOptions, nullptr);
        if (option == -1) {
            break;
        }
        if (option == '?' || option == ':') {
            const std::string given = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                  : std::string(argv[optind - 1]);
            return usageError(command, "unknown option " + given);
        }
        // Following has neither an order to reverse nor a -f to add.
        if (following && (option == 'r' || option == 'f')) {
            return usageError(command, std::string("unknown option ") +
                                           (option == 'r' ? "--reverse" : "--follow"));
        }
        if (const int refused = takeOption(command, option, optarg != nullptr ? optarg : "", view);
            refused != 0) {
            return refused;
        }
    }
    if (optind < static_cast<int>(words.size())) {
        return usageError(command);
    }
    view.follow = view.follow || following;
    return 0;
}

namespace {

int noLogYet(const Command& command, const std::string& path) {
    return failure(command, "no log yet" + (path.empty() ? std::string() : " (" + path + ")"));
}

} // namespace

int openLogToRead(const Command& command, const LogView& view, bool needLog, LogToRead& log) {
    if (!view.file.empty()) {
        log.path = view.file;
        log.file = zuda::reading::openCallersFile(view.file);
        if (!log.file) {
            return failure(command,
                           "cannot read " + view.file + ": " + zuda::reading::describeError(errno));
        }
        log.target.file = log.file.get();
        log.target.filePath = view.file;
        return 0;
    }
    zuda::reading::ConsoleUserLog found = zuda::reading::findConsoleUserLog();
    log.path = found.path;
    if (!found.folder) {
        if (found.error == ENOENT) {
            return noLogYet(command, found.path);
        }
        if (found.path.empty()) {
            return failure(command, "no log: the console user's home folder cannot be found");
        }
        return failure(command, "cannot read the logs folder of " + found.path + ": " +
                                    std::strerror(found.error));
    }
    log.folder = std::move(found.folder);
    if (!log.folder->usable()) {
        return failure(command,
                       "cannot take the file identity of the owner of " + log.folder->folderPath());
    }
    if (needLog && !log.folder->exists(log.folder->logName()) && log.folder->segments().empty()) {
        return noLogYet(command, found.path);
    }
    log.target.log = &*log.folder;
    return 0;
}

int printLogPath(const Command& command) {
    const zuda::reading::ConsoleUserLog found = zuda::reading::findConsoleUserLog();
    if (found.path.empty()) {
        return failure(command, "no log: the console user's home folder cannot be found");
    }
    if (!found.folder || !found.folder->exists(found.folder->logName())) {
        if (found.folder || found.error == ENOENT || found.error == ENOTDIR) {
            return noLogYet(command, found.path);
        }
        return failure(command, "cannot read the logs folder of " + found.path + ": " +
                                    std::strerror(found.error));
    }
    std::printf("%s\n", found.path.c_str());
    return 0;
}

namespace {

void appendShown(std::string& out, std::string_view text) {
    zuda::reading::appendEscapedBytes(out, text, EscapeSet::InvalidUtf8AndControls);
}

// The message as one line: its lines joined by the marker.
void appendShownMessage(std::string& out, std::string_view message) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = message.find('\n', start);
        appendShown(out, message.substr(start, feed - start));
        if (feed == std::string_view::npos) {
            return;
        }
        out += kLineMarker;
        start = feed + 1;
    }
}

// After a record that lost bytes to the bounds (file_lines.h,
// record_assembler.h): how many.
void appendCutMark(std::string& out, const LogRecord& record) {
    if (record.cutBytes != 0) {
        out += " [";
        out += std::to_string(record.cutBytes);
        out += " bytes cut]";
    }
}

// The time as read, then the fields and the message as the line holds them:
// the separators between the fields are those the text is printed with.
void appendText(std::string& out, const LogRecord& record) {
    if (record.wellFormed) {
        if (record.time) {
            zuda::reading::appendPlainLocalTime(out, *record.time);
        } else {
            appendShown(out, record.timeText());
        }
        out += " | ";
    }
    appendShownMessage(out, record.fromLevel());
    appendCutMark(out, record);
    out += '\n';
}

std::string valid(std::string_view text) {
    return zuda::reading::escapeBytes(text, EscapeSet::InvalidUtf8);
}

void appendJson(std::string& out, const LogRecord& record) {
    nlohmann::ordered_json object;
    object["time"] = record.time ? nlohmann::ordered_json(zuda::reading::isoLocalTime(*record.time))
                                 : nlohmann::ordered_json(nullptr);
    object["time_text"] = valid(record.timeText());
    object["level"] = valid(record.level());
    object["session"] = valid(record.session());
    object["domain"] = valid(record.domain());
    object["sub_domain"] = valid(record.subDomain());
    object["component"] = valid(record.component());
    object["context1"] = valid(record.context1());
    object["context2"] = valid(record.context2());
    object["thread"] = valid(record.thread());
    object["message"] = valid(record.message());
    if (record.cutBytes != 0) {
        object["cut_bytes"] = record.cutBytes;
    }
    out += object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    out += '\n';
}

} // namespace

void appendRecord(std::string& out, const LogRecord& record, OutputFormat output) {
    switch (output) {
    case OutputFormat::Json:
        appendJson(out, record);
        return;
    case OutputFormat::Short:
        appendText(out, record);
        return;
    }
}

void printRecord(const LogRecord& record, OutputFormat output) {
    thread_local std::string line;
    line.clear();
    appendRecord(line, record, output);
    std::fwrite(line.data(), 1, line.size(), stdout);
}

zuda::reading::ProblemSink problemPrinter(const Command& command, bool& failed) {
    return [&command, &failed](const zuda::reading::ReadProblem& problem) {
        if (problem.skipped) {
            std::fprintf(stderr, "nimbal %s: skipped %s: %s\n", command.name, problem.path.c_str(),
                         zuda::reading::describeError(problem.error).c_str());
            return;
        }
        failed = true;
        std::fprintf(stderr, "nimbal %s: cannot read %s: %s\n", command.name, problem.path.c_str(),
                     zuda::reading::describeError(problem.error).c_str());
    };
}

} // namespace nimbal::tool
