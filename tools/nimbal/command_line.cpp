#include "nimbal/command_line.h"
#include "nimbal/commands.h"

#include <NimbalBridge/logger.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>

namespace nimbal::tool {
namespace {

// getopt_long's answer for the option at this index of the list.
constexpr int kFirstLongOption = 0x100;
constexpr const char* kHelpName = "help";

// The long option table for getopt_long, help last, ended by a zero entry.
std::vector<option> longOptionTable(const std::vector<Option>& options) {
    std::vector<option> table;
    for (std::size_t at = 0; at < options.size(); ++at) {
        const int takes = options[at].value == nullptr ? no_argument
                          : options[at].valueOptional  ? optional_argument
                                                       : required_argument;
        table.push_back(
            {options[at].name, takes, nullptr, kFirstLongOption + static_cast<int>(at)});
    }
    table.push_back({kHelpName, no_argument, nullptr, 'h'});
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// The short option letters for getopt_long: "+" stops at each operand, ":"
// reports a missing value apart, then -h and the options' own letters.
std::string shortOptionLetters(const std::vector<Option>& options) {
    std::string letters = "+:h";
    for (const Option& option : options) {
        if (option.shortName != 0) {
            letters += option.shortName;
            letters += option.value == nullptr ? "" : option.valueOptional ? "::" : ":";
        }
    }
    return letters;
}

// The index in `options` of getopt_long's answer, -1 for none of them.
int optionIndexOf(int answer, const std::vector<Option>& options) {
    if (answer >= kFirstLongOption &&
        answer < kFirstLongOption + static_cast<int>(options.size())) {
        return answer - kFirstLongOption;
    }
    for (std::size_t at = 0; at < options.size() && answer > 0 && answer < 0x100; ++at) {
        if (options[at].shortName == static_cast<char>(answer)) {
            return static_cast<int>(at);
        }
    }
    return -1;
}

// An empty text and a lone "-" are operands by their length, and "-5" is one by its digit. Only
// the first character after the dash is tested, so "-5x" counts as an operand too.
bool isOperand(const std::string& argument) {
    return argument.size() < 2 || argument[0] != '-' ||
           std::isdigit(static_cast<unsigned char>(argument[1])) != 0;
}

// What getopt_long refused, in words; `text` is the element it stopped on.
std::string refusalOf(int answer, const std::vector<Option>& options, const std::string& text) {
    const int known = optionIndexOf(optopt, options);
    const bool shortSpelling = text.compare(0, 2, "--") != 0;
    std::string name = text.substr(0, text.find('='));
    if (known >= 0) {
        const Option& option = options[static_cast<std::size_t>(known)];
        name = shortSpelling && option.shortName != 0 ? std::string("-") + option.shortName
                                                      : std::string("--") + option.name;
    }
    if (answer == ':') {
        return "option " + name + " needs a value";
    }
    if (known >= 0 || optopt == 'h') {
        return "option " + (optopt == 'h' ? std::string("--help") : name) + " takes no value";
    }
    if (optopt != 0) {
        return std::string("unknown option -") + static_cast<char>(optopt);
    }
    return "unknown option " + name;
}

// Clears what an earlier parse left in getopt's state.
void resetGetopt(const option* table, const char* letters) {
    char name[] = "nimbal";
    char* empty[] = {name, nullptr};
    opterr = 0;
    optind = 0;
    (void)getopt_long(1, empty, letters, table, nullptr);
}

} // namespace

std::optional<long> parseNumber(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // strtol reports overflow only through errno and does not clear it on success, so an old error
    // would otherwise refuse a good number. Text left over, as in "12x", is caught by `end`.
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

// The pointer leads into the map and is good only while this ParsedLine lives. A flag that was
// given yields an empty string, not null.
const std::string* ParsedLine::value(const std::string& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? nullptr : &found->second;
}

OptionsRead readOptions(const std::vector<Option>& options, std::size_t dataAfter,
                        const Arguments& arguments) {
    const std::vector<option> table = longOptionTable(options);
    const std::string letters = shortOptionLetters(options);
    std::vector<std::string> texts{"nimbal"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(texts.size());
    resetGetopt(table.data(), letters.c_str());
    OptionsRead read;
    // getopt_long stops at each operand ("+"); the loop takes it and goes on,
    // so options may follow operands until the data starts.
    while (optind < argc) {
        const std::string next = texts[static_cast<std::size_t>(optind)];
        const bool dataStarts = read.line.operands().size() >= dataAfter;
        if (next == "--" || dataStarts || isOperand(next)) {
            optind += next == "--" && !dataStarts ? 1 : 0;
            const int from = optind;
            for (int at = from; at < argc && (next == "--" || dataStarts || at == from); ++at) {
                read.line.addOperand(texts[static_cast<std::size_t>(at)]);
                optind = at + 1;
            }
            continue;
        }
        int index = -1;
        const int answer = getopt_long(argc, argv.data(), letters.c_str(), table.data(), &index);
        if (answer == 'h') {
            read.outcome = OptionsRead::Outcome::Help;
            return read;
        }
        const int known = answer == '?' || answer == ':' ? -1 : optionIndexOf(answer, options);
        if (known < 0) {
            read.outcome = OptionsRead::Outcome::Refused;
            read.refusal = refusalOf(answer, options, next);
            return read;
        }
        const Option& given = options[static_cast<std::size_t>(known)];
        read.line.set(given.name, given.value != nullptr && optarg != nullptr ? optarg : "");
    }
    return read;
}

std::optional<ParsedLine> parseCommandLine(const Command& command, const Arguments& arguments,
                                           int& status) {
    OptionsRead read = readOptions(command.options, command.dataAfter, arguments);
    switch (read.outcome) {
    case OptionsRead::Outcome::Help:
        printCommandHelp(command);
        status = 0;
        return std::nullopt;
    case OptionsRead::Outcome::Refused:
        status = usageError(command, read.refusal);
        return std::nullopt;
    // `status` is left as the caller set it; it has a meaning only when nothing is returned.
    case OptionsRead::Outcome::Parsed:
        break;
    }
    return std::move(read.line);
}

std::optional<ParsedLine> parseCommandLine(const Command& command, const Arguments& arguments,
                                           std::size_t operandCount, int& status) {
    auto line = parseCommandLine(command, arguments, status);
    // Without a line the status is already set, and must not be replaced: after --help it is 0,
    // not a usage error.
    if (line && line->operands().size() != operandCount) {
        status = usageError(command);
        return std::nullopt;
    }
    return line;
}

std::optional<long> numberOption(const Command& command, const ParsedLine& line, const char* name,
                                 long low, long high, long fallback, int& status) {
    const std::string* text = line.value(name);
    // The fallback is returned without a range check, so a caller can pass a value outside `low`
    // to `high` to recognise an option that was not given.
    if (text == nullptr) {
        return fallback;
    }
    const auto number = parseNumber(*text);
    if (!number || *number < low || *number > high) {
        status = usageError(command, std::string("--") + name + " needs a number from " +
                                         std::to_string(low) + " to " + std::to_string(high));
        return std::nullopt;
    }
    return number;
}

namespace {

// The text on one line: each line feed and the blanks after it become one
// blank.
std::string oneLine(const std::string& text) {
    std::string line;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\n') {
            line += text[at];
            continue;
        }
        line += ' ';
        while (at + 1 < text.size() && text[at + 1] == ' ') {
            ++at;
        }
    }
    return line;
}

} // namespace

int usageError(const Command& command) {
    std::fprintf(stderr, "usage: nimbal %s%s%s (see nimbal %s --help)\n", command.name,
                 *command.usage != '\0' ? " " : "", oneLine(command.usage).c_str(), command.name);
    return kExitUsage;
}

int usageError(const Command& command, const std::string& what) {
    std::fprintf(stderr, "nimbal %s: %s (see nimbal %s --help)\n", command.name, what.c_str(),
                 command.name);
    return kExitUsage;
}

int failure(const Command& command, const std::string& what) {
    std::fprintf(stderr, "nimbal: %s: %s\n", command.name, what.c_str());
    return kExitFailed;
}

std::string spelledOption(const Option& option) {
    std::string spelled;
    if (option.shortName != 0) {
        spelled = std::string("-") + option.shortName + ", ";
    }
    spelled += std::string("--") + option.name;
    if (option.value != nullptr) {
        spelled += option.valueOptional ? std::string("[=") + option.value + "]"
                                        : std::string(" ") + option.value;
    }
    return spelled;
}

void printOptions(const std::vector<Option>& options, int width) {
    for (const Option& option : options) {
        std::printf("  %-*s %s\n", width, spelledOption(option).c_str(), option.help);
    }
    std::printf("  %-*s %s\n", width, "-h, --help", "print this help");
}

void printCommandHelp(const Command& command) {
    std::printf("usage: nimbal %s%s%s\n\n", command.name, *command.usage != '\0' ? " " : "",
                command.usage);
    // The summary may run over several lines; each is indented alike.
    std::string summary = command.summary;
    // For "ab\ncd" the passes cover 0 to 2 and 3 to 5, then start becomes 6 and the loop ends. The
    // last line has no newline, so its end is clamped to the size.
    for (std::size_t start = 0; start <= summary.size();) {
        const std::size_t end = std::min(summary.find('\n', start), summary.size());
        std::printf("  %s\n", summary.substr(start, end - start).c_str());
        start = end + 1;
    }
    std::printf("\noptions:\n");
    printOptions(command.options, 20);
    std::printf("\nexample:\n  %s\n", command.example);
}

} // namespace nimbal::tool
