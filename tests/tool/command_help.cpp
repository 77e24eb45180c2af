/*
 * Reads the tool's own help by running it and picking lines out of what it prints: the general
 * help for the command names, a command's help for its usage line and example. The exit status is
 * not looked at; text of another shape leaves the results empty.
 */
#include "command_help.h"
#include "tool_run.h"

#include "support/processes.h"

namespace nimbal::test {
namespace {

// The text after `prefix`, or empty when the line does not start with it.
std::string after(const std::string& line, const std::string& prefix) {
    return line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : "";
}

} // namespace

std::vector<std::string> listedCommands() {
    std::string output;
    runCommand({NIMBAL_TOOL, "--help"}, &output);
    std::vector<std::string> names;
    bool inList = false;
    for (const std::string& line : linesOf(output)) {
        if (line.compare(0, 9, "commands ") == 0) {
            inList = true;
        } else if (inList && line.compare(0, 2, "  ") == 0) {
            const std::string entry = line.substr(2);
            // An entry such as "copy FILE" gives copy; without a space find returns npos and the
            // whole entry is the name.
            names.push_back(entry.substr(0, entry.find(' ')));
        }
    }
    return names;
}

CommandHelp helpOf(const std::string& name) {
    std::string output;
    runCommand({NIMBAL_TOOL, name, "--help"}, &output);
    const std::vector<std::string> lines = linesOf(output);
    CommandHelp help{name, "", ""};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            help.synopsis = after(lines[i], "usage: ");
        } else if (lines[i] == "example:" && i + 1 < lines.size()) {
            help.example = after(lines[i + 1], "  ");
        }
    }
    return help;
}

} // namespace nimbal::test
