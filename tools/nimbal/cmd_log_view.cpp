// The options and the output that `log show` and `log follow` share.
#include "nimbal/command_line.h"
#include "nimbal/log_view.h"
#include "nimbal/message_pattern.h"

#include "logging/reading/byte_escape.h"
#include "logging/reading/log_location.h"
#include "logging/reading/log_time.h"

#include <NimbalBridge/zuda_log_level.h>

#include <nlohmann/json.hpp>

#include <algorithm>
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

// journalctl's priorities by name, 0 to 7, and ours where they differ
// (priorityOfLevel maps our levels onto them).
struct PriorityName {
    // Has to be in lower case, as priorityFromText lowers the text before it compares.
    const char* name;
    int priority;
};

constexpr PriorityName kPriorityNames[] = {
    {"emerg", 0},   {"alert", 1}, {"crit", 2},   {"fatal", 2}, {"err", 3},   {"error", 3},
    {"warning", 4}, {"warn", 4},  {"notice", 5}, {"info", 6},  {"debug", 7}, {"trace", 7},
};

// Numbers run against severity: 7 is the highest number and the least severe.
constexpr int kLowestPriority = 7;

// Names are matched in any case, so "WARN" gives 4; what matches no name has to be a number from 0
// to 7. "8" and "-1" give nothing.
std::optional<int> priorityFromText(const std::string& text) {
    std::string lower;
    for (const char c : text) {
        // tolower is undefined for negative values, which a plain char can hold for bytes past
        // ASCII; hence the cast to unsigned char.
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const PriorityName& entry : kPriorityNames) {
        if (lower == entry.name) {
            return entry.priority;
        }
    }
    const std::optional<long> number = parseNumber(text);
    if (number && *number >= 0 && *number <= kLowestPriority) {
        return static_cast<int>(*number);
    }
    return std::nullopt;
}

// "err": err and more severe (0 to 3); "warning..err", "3..4": both ends and
// what lies between, in either order; an end left out is 0 or 7.
std::optional<std::uint8_t> prioritiesFromText(const std::string& text) {
    const std::size_t dots = text.find("..");
    if (dots == std::string::npos) {
        const std::optional<int> most = priorityFromText(text);
        if (!most) {
            return std::nullopt;
        }
        // Sets bits 0 to *most. For "err" that is (2 << 3) - 1 = 15, bits 0 to 3; for 7 it is 256
        // - 1 = 255, which still fits the byte.
        return static_cast<std::uint8_t>((2U << *most) - 1);
    }
    const std::string fromText = text.substr(0, dots);
    const std::string toText = text.substr(dots + 2);
    // An end left out widens the range to its limit: "..err" is 0 to 3, "err.." is 3 to 7, and
    // ".." alone is everything.
    const std::optional<int> from = fromText.empty() ? 0 : priorityFromText(fromText);
    const std::optional<int> to = toText.empty() ? kLowestPriority : priorityFromText(toText);
    if (!from || !to) {
        return std::nullopt;
    }
    const int low = std::min(*from, *to);
    const int high = std::max(*from, *to);
    // The first part sets all bits up to high, the second clears those under low. For
    // "warning..err" low is 3 and high is 4: 31 without the bits of 7 leaves 24, bits 3 and 4.
    return static_cast<std::uint8_t>(((2U << high) - 1) & ~((1U << low) - 1));
}

struct FieldName {
    const char* name;
    ListedField field;
};

constexpr FieldName kFieldNames[] = {
    {"level", ListedField::Level},
    {"component", ListedField::Component},
    {"session", ListedField::Session},
    {"domain", ListedField::Domain},
};

struct FormatName {
    const char* name;
    OutputFormat format;
};

constexpr FormatName kFormatNames[] = {
    {"short", OutputFormat::Short},
    {"short-iso", OutputFormat::ShortIso},
    {"short-precise", OutputFormat::ShortPrecise},
    {"cat", OutputFormat::Cat},
    {"json", OutputFormat::Json},
    {"json-pretty", OutputFormat::JsonPretty},
};

// Callers pass the option's long name, so the message reads the same whether the user typed the
// letter, the long form or an alias.
int badValue(const Command& command, const char* option, const std::string& value) {
    std::fprintf(stderr, "nimbal %s: bad value for %s: %s (see nimbal %s --help)\n", command.name,
                 option, value.c_str(), command.name);
    return kExitUsage;
}

// These options have no letter. Starting at 1000 keeps their keys clear of every character that
// getopt_long can return for a short option.
enum LongOnly { kPid = 1000, kFile, kJson, kNoPager };

// What the completion offers for an option's value.
enum class Offered { Nothing, Levels, Times, Formats, Fields, Files };

Completion completionOf(Offered offered) {
    switch (offered) {
    case Offered::Nothing:
        return {};
    case Offered::Levels:
        // Fewer words than -p takes: the numbers and names such as "crit" or "notice" are
        // understood by priorityFromText but not offered.
        return offerWords({"trace", "debug", "info", "warn", "error", "fatal"});
    case Offered::Times:
        return offerWords({"today", "yesterday", "now"});
    case Offered::Formats:
        return offerWords({"short", "short-iso", "short-precise", "cat", "json", "json-pretty"});
    case Offered::Fields:
        return offerWords({"level", "component", "session", "domain"});
    case Offered::Files:
        return offerFiles();
    }
    return {};
}

// One option of `log show` and `log follow`: its getopt entry, and what the
// help lists and the completion offers for it.
struct ViewOption {
    const char* value;
    const char* help;
    // Its flag pointer is null throughout the table, so getopt_long returns val, and that is the
    // key that entryOf and takeOption go by. Entries with the same val are aliases.
    option spelled;
    Offered offered;
    // Its letter in the help ("-p"); an alias that shares it has none.
    char letter;
    bool following; // also an option of log follow
};

// The getopt table, the help and the completion are all built from this one. A new option also
// needs a case in takeOption and, if it has a letter, a place in kShortOptions. Being constexpr,
// the table is ready when the commands in other files call logViewOptions while they are
// initialised at program start.
constexpr ViewOption kViewOptions[] = {
    {"P",
     "priority P (0-7 or a name) and more severe, or a range FROM..TO",
     {"level", required_argument, nullptr, 'p'},
     Offered::Levels,
     'p',
     true},
    {"P",
     "the same as --level",
     {"priority", required_argument, nullptr, 'p'},
     Offered::Levels,
     '\0',
     true},
    {"C",
     "records of component C (repeat for more)",
     {"component", required_argument, nullptr, 't'},
     Offered::Nothing,
     't',
     true},
    {"C",
     "the same as --component",
     {"identifier", required_argument, nullptr, 't'},
     Offered::Nothing,
     '\0',
     true},
    {"P",
     "records of session P (repeat for more)",
     {"pid", required_argument, nullptr, kPid},
     Offered::Nothing,
     '\0',
     true},
    {"PATTERN",
     "records whose message matches PATTERN (PCRE2)",
     {"grep", required_argument, nullptr, 'g'},
     Offered::Nothing,
     'g',
     true},
    {nullptr,
     "--grep ignores case",
     {"ignore-case", no_argument, nullptr, 'i'},
     Offered::Nothing,
     'i',
     true},
    {"T", "from T on", {"since", required_argument, nullptr, 'S'}, Offered::Times, 'S', true},
    {"T", "up to T", {"until", required_argument, nullptr, 'U'}, Offered::Times, 'U', true},
    {"N",
     "the last N records (10 without N; all: every one)",
     {"lines", optional_argument, nullptr, 'n'},
     Offered::Nothing,
     'n',
     true},
    {nullptr, "newest first", {"reverse", no_argument, nullptr, 'r'}, Offered::Nothing, 'r', false},
    {"FORMAT",
     "short, short-iso, short-precise, cat, json or json-pretty",
     {"output", required_argument, nullptr, 'o'},
     Offered::Formats,
     'o',
     true},
    {nullptr,
     "the same as --output json",
     {"json", no_argument, nullptr, kJson},
     Offered::Nothing,
     '\0',
     true},
    {"FIELD",
     "each value of level, component, session or domain once",
     {"field", required_argument, nullptr, 'F'},
     Offered::Fields,
     'F',
     false},
    {nullptr,
     "go on printing new records",
     {"follow", no_argument, nullptr, 'f'},
     Offered::Nothing,
     'f',
     false},
    {nullptr,
     "taken, as no pager is used",
     {"no-pager", no_argument, nullptr, kNoPager},
     Offered::Nothing,
     '\0',
     true},
    {"PATH",
     "read PATH alone",
     {"file", required_argument, nullptr, kFile},
     Offered::Files,
     '\0',
     true},
};

// The leading + ends the scan at the first word that is no option, instead of moving such words to
// the end. One colon marks a value that is required, two one that is optional and has to be
// attached, as in -n5.
constexpr const char* kShortOptions = "+p:t:g:iS:U:n::ro:F:fh";

std::vector<option> getoptTable() {
    std::vector<option> table;
    for (const ViewOption& entry : kViewOptions) {
        table.push_back(entry.spelled);
    }
    // Added here and not in kViewOptions, so neither logViewOptions nor entryOf knows of it.
    table.push_back({"help", no_argument, nullptr, 'h'});
    // getopt_long finds the end of the table by this zeroed entry.
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// Has to accept just what readLines accepts. If it took more, a word after -n would be swallowed
// and then refused; if it took less, a good number would be left over as an operand.
bool isLinesValue(const std::string& text) {
    const std::optional<long> number = parseNumber(text);
    return text == "all" || (number && *number >= 0);
}

bool readLines(const std::string& value, LogView& view) {
    view.linesGiven = true;
    if (value == "all") {
        // No limit. linesGiven stays true beside it, which is how following tells "all" from a
        // missing -n.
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
    // Relative times count from the moment the option is parsed. A text that cannot be read leaves
    // the bound empty, and the caller then refuses the command line.
    bound = zuda::reading::parseTimeSpec(value, zuda::reading::currentMillis());
    return bound.has_value();
}

bool readFormat(const std::string& value, OutputFormat& format) {
    for (const FormatName& entry : kFormatNames) {
        if (value == entry.name) {
            format = entry.format;
            return true;
        }
    }
    return false;
}

bool readField(const std::string& value, std::optional<ListedField>& field) {
    for (const FieldName& entry : kFieldNames) {
        if (value == entry.name) {
            field = entry.field;
            return true;
        }
    }
    return false;
}

// One option and its value into the view; 0, or the exit status of a usage
// error.
int takeOption(const Command& command, int option, const std::string& value, LogView& view) {
    switch (option) {
    case 'p': {
        const std::optional<std::uint8_t> priorities = prioritiesFromText(value);
        // The fallback only fills the field: a bad value returns a usage status on the next line,
        // and the callers then stop without using the view.
        view.filter.priorities = priorities.value_or(zuda::reading::kAllPriorities);
        return priorities ? 0 : badValue(command, "--level", value);
    }
    case 't':
        view.filter.components.push_back(value);
        return 0;
    case kPid:
        view.filter.sessions.push_back(value);
        return 0;
    case 'g':
        // Only stored here. Compiling waits for the end of the scan, when it is known whether -i
        // was given.
        view.pattern = value;
        return 0;
    case 'i':
        view.ignoreCase = true;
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
        return readFormat(value, view.output) ? 0 : badValue(command, "--output", value);
    case 'F':
        return readField(value, view.field) ? 0 : badValue(command, "--field", value);
    case kFile:
        view.file = value;
        return 0;
    case 'f':
        view.follow = true;
        return 0;
    case kNoPager:
        return 0;
    case 'h':
        view.help = true;
        return 0;
    default:
        return usageError(command);
    }
}

// Gives the first entry with this key, so both --level and --priority find "level". The key of
// --help has no entry and gives null.
const ViewOption* entryOf(int key) {
    for (const ViewOption& entry : kViewOptions) {
        if (entry.spelled.val == key) {
            return &entry;
        }
    }
    return nullptr;
}

// -g's pattern into the filter, -i applied whichever came first.
int compilePattern(const Command& command, LogView& view) {
    if (!view.pattern) {
        return 0;
    }
    std::string error;
    std::optional<MessagePattern> pattern =
        MessagePattern::compile(*view.pattern, view.ignoreCase, error);
    if (!pattern) {
        return usageError(command, "bad pattern for --grep: " + error);
    }
    // The compiled pattern moves into the callable, so the filter carries it along and no longer
    // depends on view.pattern.
    view.filter.messageMatches = [matcher = std::move(*pattern)](std::string_view message) {
        return matcher.matches(message);
    };
    return 0;
}

} // namespace

// With following set, options that only log show takes are left out, the same ones that
// parseLogView refuses there. Help and parser therefore agree.
std::vector<Option> logViewOptions(bool following) {
    std::vector<Option> shown;
    for (const ViewOption& entry : kViewOptions) {
        if (entry.following || !following) {
            Option listed{entry.spelled.name, entry.value, entry.help, completionOf(entry.offered),
                          entry.letter};
            // Tells the help that the value may be missing, as with "-n [N]".
            listed.valueOptional = entry.spelled.has_arg == optional_argument;
            shown.push_back(listed);
        }
    }
    return shown;
}

// Returns 0 with the view filled, or the exit status of a refusal already reported. --help does
// not end the scan: a bad option or pattern beside it is still refused, so callers look at
// view.help only after a 0.
int parseLogView(const Command& command, const Arguments& arguments, bool following,
                 LogView& view) {
    // getopt_long starts at index 1, so the first word has to be a program name and not an
    // argument.
    std::vector<std::string> words{std::string("nimbal ") + command.name};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        // argv points into the strings of words, which therefore must not be changed or resized
        // until the scan is over.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::vector<option> table = getoptTable();
    const int argc = static_cast<int>(words.size());
    optind = 0; // a fresh scan, as glibc reads it
    // Silences getopt's own messages, since refusals are reported through usageError.
    opterr = 0;
    for (;;) {
        const int option = ::getopt_long(argc, argv.data(), kShortOptions, table.data(), nullptr);
        if (option == -1) {
            break;
        }
        if (option == '?' || option == ':') {
            const std::string given = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                                  : std::string(argv[optind - 1]);
            return usageError(command, "unknown option " + given);
        }
        // Following has neither an order to reverse, a -f to add nor a list
        // of values to end with.
        const ViewOption* entry = entryOf(option);
        // --help has no entry and so passes for both commands. The refusal names the long form
        // even when the letter was typed: -r gives "--reverse".
        if (following && entry != nullptr && !entry->following) {
            return usageError(command, std::string("unknown option --") + entry->spelled.name);
        }
        std::string value = optarg != nullptr ? optarg : "";
        if (option == 'n' && optarg == nullptr) {
            // As journalctl: -n alone is 10, and a number after it is its value.
            value = "10";
            // For "-n 5" optarg is null and optind is already at "5", which becomes the value. For
            // "-n -t x" the next word is no count, so 10 stays and -t is parsed as usual. Indexing
            // words by optind works because both lists start with the program name and the scan
            // does not reorder argv.
            if (optind < argc && isLinesValue(words[static_cast<std::size_t>(optind)])) {
                value = words[static_cast<std::size_t>(optind)];
                // Steps over the number just used; otherwise the scan would stop at it and the
                // check for leftover words would refuse the line.
                ++optind;
            }
        }
        if (const int refused = takeOption(command, option, value, view); refused != 0) {
            return refused;
        }
    }
    if (optind < argc) {
        return usageError(command);
    }
    // log follow takes no -f but follows all the same, so afterwards view.follow holds the truth
    // for either command.
    view.follow = view.follow || following;
    return compilePattern(command, view);
}

namespace {

int noLogYet(const Command& command, const std::string& path) {
    return failure(command, "no log yet" + (path.empty() ? std::string() : " (" + path + ")"));
}

} // namespace

// Fills log with one of two sources: the caller's --file, or the console user's folder with its
// log and segments. Returns 0 or the status of a failure already reported. The target holds plain
// pointers into log, so log has to stay alive and in place for as long as the target is used.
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
        // A missing folder is the ordinary state before anything was logged, and gets the milder
        // "no log yet" instead of a read error.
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
    // One segment is enough to read from, even when the log itself is gone. The follower passes
    // false for needLog, as it can wait for the log to appear.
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
    // Stricter than openLogToRead: segments alone do not count, since the path printed is that of
    // the log itself.
    if (!found.folder || !found.folder->exists(found.folder->logName())) {
        // An open folder here means that just the log is missing. Without a folder, only an absent
        // path counts as "no log yet"; other errors, such as denied access, are told as they are.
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
        // For the last piece feed is npos and the length far too large, which substr cuts to what
        // is left. Splitting comes before escaping, because a line feed is itself a control
        // character. "a" and "b" on two lines come out as one line with the marker between them.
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
    // The count follows the text, as in " [12 bytes cut]"; a complete record gets nothing.
    if (record.cutBytes != 0) {
        out += " [";
        out += std::to_string(record.cutBytes);
        out += " bytes cut]";
    }
}

// How the text formats show a record's time.
enum class TimeStyle { Plain, Iso, Precise };

void appendTime(std::string& out, Millis time, TimeStyle style) {
    switch (style) {
    case TimeStyle::Plain:
        zuda::reading::appendPlainLocalTime(out, time);
        return;
    case TimeStyle::Precise:
        // To the microsecond, as journalctl's short-precise; the log holds
        // milliseconds.
        zuda::reading::appendPlainLocalTime(out, time);
        // Pads three digits of milliseconds to six: .123 becomes .123000.
        out += "000";
        return;
    case TimeStyle::Iso:
        out += zuda::reading::isoLocalTime(time);
        return;
    }
}

// The time, then the fields and the message as the line holds them: the
// separators between the fields are those the text is printed with.
void appendText(std::string& out, const LogRecord& record, TimeStyle style) {
    // Text that is no proper record has neither time nor fields, so it is printed without a time
    // and a separator.
    if (record.wellFormed) {
        if (record.time) {
            appendTime(out, *record.time, style);
        } else {
            // The time could not be read, so its text is shown as the log has it rather than left
            // out.
            appendShown(out, record.timeText());
        }
        out += " | ";
    }
    appendShownMessage(out, record.fromLevel());
    appendCutMark(out, record);
    out += '\n';
}

// The message alone, its lines as the log holds them (-o cat).
void appendMessage(std::string& out, const LogRecord& record) {
    const std::string_view message = record.message();
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = message.find('\n', start);
        appendShown(out, message.substr(start, feed - start));
        if (feed == std::string_view::npos) {
            break;
        }
        // The line feed is written as such, outside appendShown, which would escape it. Only this
        // format and the JSON ones keep a message's lines apart without the marker.
        out += '\n';
        start = feed + 1;
    }
    appendCutMark(out, record);
    out += '\n';
}

// For JSON, where only bytes that are no UTF-8 need escaping beforehand; dump escapes control
// characters by itself.
std::string valid(std::string_view text) {
    return zuda::reading::escapeBytes(text, EscapeSet::InvalidUtf8);
}

// One object, on one line (`indent` -1) or spread over lines.
void appendJson(std::string& out, const LogRecord& record, int indent) {
    // The ordered kind writes its keys as they are inserted, so the order of the lines below is
    // the order in the output. The plain json type would sort them by name.
    nlohmann::ordered_json object;
    // The key is present even without a readable time, as null; time_text then still shows what
    // the log held.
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
    out += object.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    out += '\n';
}

} // namespace

void appendShownValue(std::string& out, std::string_view text) {
    appendShown(out, text);
}

// Appends and never clears, so a caller can gather many records in one buffer. Each format ends
// its record with a line feed.
void appendRecord(std::string& out, const LogRecord& record, OutputFormat output) {
    constexpr int kOneLine = -1;
    constexpr int kPrettyIndent = 4;
    switch (output) {
    case OutputFormat::Short:
        appendText(out, record, TimeStyle::Plain);
        return;
    case OutputFormat::ShortIso:
        appendText(out, record, TimeStyle::Iso);
        return;
    case OutputFormat::ShortPrecise:
        appendText(out, record, TimeStyle::Precise);
        return;
    case OutputFormat::Cat:
        appendMessage(out, record);
        return;
    case OutputFormat::Json:
        appendJson(out, record, kOneLine);
        return;
    case OutputFormat::JsonPretty:
        appendJson(out, record, kPrettyIndent);
        return;
    }
}

void printRecord(const LogRecord& record, OutputFormat output) {
    // Kept between calls for its capacity, so that printing record after record seldom allocates.
    // It has to be cleared first, as appendRecord only adds.
    thread_local std::string line;
    line.clear();
    appendRecord(line, record, output);
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// The returned callable refers to command and failed and copies neither, so both have to outlive
// each reading that reports through it.
zuda::reading::ProblemSink problemPrinter(const Command& command, bool& failed) {
    return [&command, &failed](const zuda::reading::ReadProblem& problem) {
        // A skipped file is only mentioned. A file that could not be read also sets failed, which
        // showRecords turns into its exit status once the rest has been printed.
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
