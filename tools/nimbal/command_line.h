#pragma once

#include "nimbal/commands.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace nimbal::tool {

// Whole-text decimal parse; nothing for anything else.
std::optional<long> parseNumber(const std::string& text);

// Sets the verbosity of the tool's own log records; every command that writes
// to the log does this first.
void startLogging(const GlobalOptions& options);

// The options and operands of one command line.
class ParsedLine {
public:
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The value of the last --NAME given; null when it was not given.
    const std::string* value(const std::string& name) const;
    const Arguments& operands() const { return operands_; }

    void set(const std::string& name, const std::string& value) { values_[name] = value; }
    void addOperand(const std::string& operand) { operands_.push_back(operand); }

private:
    std::map<std::string, std::string> values_;
    Arguments operands_;
};

// How reading a command line ended.
struct OptionsRead {
    enum class Outcome { Parsed, Help, Refused };
    Outcome outcome = Outcome::Parsed;
    ParsedLine line;
    std::string refusal; // why, for Refused
};

// Reads `arguments` the getopt_long way: "--name value", "--name=value", a
// unique abbreviation of a name, -h or --help, options in any order until
// `dataAfter` operands are read, and "--" ending the options. "-" and a
// negative number are operands.
OptionsRead readOptions(const std::vector<Option>& options, std::size_t dataAfter,
                        const Arguments& arguments);

// readOptions() against the command's options; on help or a refusal the help
// or the usage error is printed, `status` set and nothing returned.
std::optional<ParsedLine> parseCommandLine(const Command& command, const Arguments& arguments,
                                           int& status);

// parseCommandLine() for a command that takes exactly `operandCount`
// operands; any other count is a usage error.
std::optional<ParsedLine> parseCommandLine(const Command& command, const Arguments& arguments,
                                           std::size_t operandCount, int& status);

// The value of --NAME as a whole number from `low` to `high`; nothing, with
// the usage error printed and `status` set, for any other text. `fallback`
// when the option was not given.
std::optional<long> numberOption(const Command& command, const ParsedLine& line, const char* name,
                                 long low, long high, long fallback, int& status);

} // namespace nimbal::tool
