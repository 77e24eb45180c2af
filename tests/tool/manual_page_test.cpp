/*
 * Holds the roff manual page to what the tool itself says. One test reads the page's source,
 * collects the example lines under each subsection and compares them with the synopsis and example
 * that the command's own help prints. The other lets groff format the page and expects nothing on
 * standard error.
 */
#include "command_help.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using nimbal::test::readLines;

// A text line of the page as the reader sees it: the few roff escapes that
// the page uses turned back into their characters.
std::string unescaped(const std::string& line) {
    static const std::pair<const char*, const char*> kEscapes[] = {
        {"\\-", "-"}, {"\\(dq", "\""}, {"\\e", "\\"}, {"\\&", ""}};
    std::string text;
    for (std::size_t at = 0; at < line.size();) {
        bool replaced = false;
        // No escape in the table begins another, so their order is free. As `at` moves past the
        // whole escape, a result is not read again: `\e-` gives `\-`, which stays. An escape that
        // is not listed is copied as it stands, backslash included.
        for (const auto& [escape, character] : kEscapes) {
            if (line.compare(at, std::string(escape).size(), escape) == 0) {
                text += character;
                at += std::string(escape).size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            text += line[at++];
        }
    }
    return text;
}

// The lines of the example blocks (.EX ... .EE) of each subsection (.SS).
std::map<std::string, std::vector<std::string>>
exampleLinesBySubsection(const std::vector<std::string>& page) {
    std::map<std::string, std::vector<std::string>> sections;
    std::string section;
    bool inExample = false;
    for (const std::string& line : page) {
        if (line.compare(0, 4, ".SS ") == 0) {
            section = line.substr(4);
            // Makes an entry even when no example follows, so that the test can tell a subsection
            // without examples from a missing one.
            sections[section];
        } else if (line.compare(0, 4, ".SH ") == 0) {
            // Examples directly under a new section belong to no command and are dropped.
            section.clear();
        } else if (line == ".EX") {
            inExample = true;
        } else if (line == ".EE") {
            inExample = false;
        } else if (inExample && !section.empty()) {
            sections[section].push_back(unescaped(line));
        }
    }
    return sections;
}

TEST(ManualPage, ShowsEachCommandsSyntaxAndExampleAsItsHelpPrintsThem) {
    const auto sections = exampleLinesBySubsection(readLines(NIMBAL_MANUAL_PAGE));
    const std::vector<std::string> commands = nimbal::test::listedCommands();
    ASSERT_GE(commands.size(), 13U);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const nimbal::test::CommandHelp help = nimbal::test::helpOf(command);
        ASSERT_FALSE(help.synopsis.empty());
        ASSERT_FALSE(help.example.empty());
        const auto section = sections.find(command);
        ASSERT_NE(section, sections.end()) << "no subsection for the command";
        ASSERT_FALSE(section->second.empty());
        // The synopsis has to open the subsection's examples, while the example may stand on any
        // of its lines.
        EXPECT_EQ(section->second.front(), help.synopsis);
        bool found = false;
        for (const std::string& line : section->second) {
            found = found || line == help.example;
        }
        EXPECT_TRUE(found) << "missing example: " << help.example;
    }
}

TEST(ManualPage, RendersWithoutWarnings) {
    const std::string errors = nimbal::test::sandbox().folder + "/groff.err";
    nimbal::test::ChildOptions options;
    options.standardErrorFile = errors;
    // -ww turns on all of groff's warnings and -z drops the formatted page. Warnings leave the
    // exit status at 0, so the error file is what decides.
    ASSERT_EQ(nimbal::test::runCommand(
                  {"/usr/bin/groff", "-man", "-Tutf8", "-ww", "-z", NIMBAL_MANUAL_PAGE}, nullptr,
                  options),
              0);
    EXPECT_EQ(nimbal::test::readFile(errors), "");
}

} // namespace
