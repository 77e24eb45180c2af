#include "command_help.h"
#include "tool_run.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using nimbal::test::linesOf;

// What bash's completion function offers when the words of the command line
// are `words` (the word under the cursor last, "" for a fresh one) in
// `folder`. The script is the one the build installs, loaded as bash loads
// it; compopt, which only works while bash itself completes, is stood in
// for, so that the answer can say whether the words are to be handled as
// file names.
struct Offered {
    std::vector<std::string> words; // sorted
    bool asFileNames = false;
};

Offered completionsOf(const std::vector<std::string>& words, const std::string& folder = ".") {
    const std::string script = "source \"$1\" || exit 3\n"
                               "cd \"$2\" || exit 4\n"
                               "shift 2\n"
                               "compopt() { [[ \"$1 $2\" == '-o filenames' ]] && filenames=yes; }\n"
                               "COMP_WORDS=(\"$@\")\n"
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                               "_nimbal\n"
                               "echo \"${filenames:-no}\"\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::vector<std::string> argv{"/bin/bash", "--norc",          "-c",  script,
                                  "bash",      NIMBAL_COMPLETION, folder};
    argv.insert(argv.end(), words.begin(), words.end());
    std::string output;
    EXPECT_EQ(nimbal::test::runCommand(argv, &output), 0);
    std::vector<std::string> lines = linesOf(output);
    Offered offered;
    if (lines.empty()) {
        return offered;
    }
    offered.asFileNames = lines.front() == "yes";
    for (std::size_t at = 1; at < lines.size(); ++at) {
        if (!lines[at].empty()) {
            offered.words.push_back(lines[at]);
        }
    }
    std::sort(offered.words.begin(), offered.words.end());
    return offered;
}

std::vector<std::string> offeredWords(const std::vector<std::string>& words,
                                      const std::string& folder = ".") {
    return completionsOf(words, folder).words;
}

bool has(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

using Words = std::vector<std::string>;

const Words kLevels = {"debug", "error", "fatal", "info", "trace", "warn"};

// A folder with a file, a folder and a folder whose name holds blanks.
std::string filesFolder() {
    static const std::string folder = [] {
        std::string made = nimbal::test::freshFolder("completion");
        nimbal::test::makeFolders(made + "/only-folder");
        nimbal::test::makeFolders(made + "/with blanks");
        nimbal::test::writeFile(made + "/only-file", "");
        return made;
    }();
    return folder;
}

TEST(Completion, CompletesCommandsOptionsAndWords) {
    EXPECT_EQ(offeredWords({"nimbal", "lo"}), (Words{"locations", "lock", "log"}));
    EXPECT_EQ(offeredWords({"nimbal", "--verbosity", "6", "lo"}),
              (Words{"locations", "lock", "log"}));
    EXPECT_EQ(offeredWords({"nimbal", "--"}),
              (Words{"--help", "--root", "--verbosity", "--version"}));
    EXPECT_EQ(offeredWords({"nimbal", "monitor", "--"}),
              (Words{"--count", "--help", "--json", "--timeout"}));
    EXPECT_EQ(offeredWords({"nimbal", "log", "w"}), (Words{"warn"}));
    EXPECT_EQ(offeredWords({"nimbal", "lock", ""}), (Words{"acquire", "run", "test", "wait"}));
    EXPECT_EQ(offeredWords({"nimbal", "log", "s"}), (Words{"show"}));
    EXPECT_EQ(offeredWords({"nimbal", "--root", "/", "log", "--count", "2", ""}),
              (Words{"debug", "error", "fatal", "follow", "info", "show", "trace", "warn"}));
    EXPECT_EQ(offeredWords({"nimbal", "--verbosity", ""}), (Words{"1", "2", "3", "4", "5", "6"}));
}

// Cases that went wrong before, one by one.
TEST(Completion, OffersEachSubcommandsOwnOptions) {
    const Words show = offeredWords({"nimbal", "log", "show", "-"});
    for (const char* option : {"--level", "-p", "--component", "-t", "--pid", "--since", "-S",
                               "--until", "-U", "--lines", "-n", "--reverse", "--json", "--output",
                               "-o", "--file", "--follow", "-f", "--help"}) {
        EXPECT_TRUE(has(show, option)) << option;
    }
    for (const char* writer : {"--count", "--swf", "--path"}) {
        EXPECT_FALSE(has(show, writer)) << writer;
    }
    const Words follow = offeredWords({"nimbal", "log", "follow", "--"});
    EXPECT_TRUE(has(follow, "--level"));
    EXPECT_FALSE(has(follow, "--reverse"));
    EXPECT_FALSE(has(follow, "--follow"));
    EXPECT_EQ(offeredWords({"nimbal", "log", "--"}),
              (Words{"--count", "--help", "--path", "--swf"}));
}

TEST(Completion, OffersTheValuesAnOptionTakes) {
    const std::string folder = filesFolder();
    EXPECT_EQ(offeredWords({"nimbal", "log", "show", "--level", ""}, folder), kLevels);
    EXPECT_EQ(offeredWords({"nimbal", "log", "show", "-p", "e"}, folder), (Words{"error"}));
    EXPECT_EQ(offeredWords({"nimbal", "log", "follow", "--level", ""}, folder), kLevels);
    // bash makes "--level=w" the words "--level", "=" and "w".
    EXPECT_EQ(offeredWords({"nimbal", "log", "show", "--level", "=", "w"}, folder),
              (Words{"warn"}));
    EXPECT_EQ(offeredWords({"nimbal", "log", "show", "--level", "="}, folder), kLevels);
    EXPECT_EQ(offeredWords({"nimbal", "log", "show", "--since", ""}, folder),
              (Words{"now", "today", "yesterday"}));
    EXPECT_EQ(offeredWords({"nimbal", "log", "show", "-U", ""}, folder),
              (Words{"now", "today", "yesterday"}));
    EXPECT_EQ(offeredWords({"nimbal", "log", "show", "--output", ""}, folder),
              (Words{"cat", "json", "json-pretty", "short", "short-iso", "short-precise"}));
    EXPECT_EQ(offeredWords({"nimbal", "log", "show", "-F", ""}, folder),
              (Words{"component", "domain", "level", "session"}));
    // Values that are free text offer nothing, file names least of all.
    EXPECT_EQ(offeredWords({"nimbal", "log", "show", "--component", ""}, folder), Words{});
    EXPECT_EQ(offeredWords({"nimbal", "monitor", "--count", ""}, folder), Words{});
    EXPECT_EQ(offeredWords({"nimbal", "broadcast", "--status", ""}, folder), Words{});
    // A lock's id is a number.
    EXPECT_EQ(offeredWords({"nimbal", "lock", "test", ""}, folder), Words{});
    // Once the value is given, the options come again.
    EXPECT_TRUE(
        has(offeredWords({"nimbal", "log", "show", "-p", "warn", "--"}, folder), "--since"));
}

TEST(Completion, OffersPathsWhereAPathGoes) {
    const std::string folder = filesFolder();
    const Words all = {folder + "/only-file", folder + "/only-folder", folder + "/with blanks"};
    for (const Words& line : {Words{"nimbal", "info", "--path", folder + "/"},
                              Words{"nimbal", "log", "show", "--file", folder + "/"},
                              Words{"nimbal", "log", "follow", "--file", folder + "/"},
                              Words{"nimbal", "backup", folder + "/"},
                              Words{"nimbal", "base64", "encode", folder + "/"}}) {
        SCOPED_TRACE(line[line.size() - 2]);
        const Offered offered = completionsOf(line);
        EXPECT_EQ(offered.words, all);
        EXPECT_TRUE(offered.asFileNames) << "without -o filenames: no slash, blanks split";
    }
    const Offered inside = completionsOf({"nimbal", "info", "--path", "with"}, folder);
    EXPECT_EQ(inside.words, (Words{"with blanks"}));
    EXPECT_TRUE(inside.asFileNames);
}

TEST(Completion, OffersFoldersAfterRoot) {
    const std::string folder = filesFolder();
    const Offered offered = completionsOf({"nimbal", "--root", folder + "/only"});
    EXPECT_EQ(offered.words, (Words{folder + "/only-folder"}));
    EXPECT_TRUE(offered.asFileNames);
    EXPECT_EQ(offeredWords({"nimbal", "copy", "x", folder + "/only"}),
              (Words{folder + "/only-folder"}));
}

TEST(Completion, KnowsWhichOptionsAreFlags) {
    const std::string folder = filesFolder();
    // --path of log takes no value: what follows it is an operand.
    EXPECT_EQ(offeredWords({"nimbal", "log", "--path", ""}, folder),
              (Words{"debug", "error", "fatal", "follow", "info", "show", "trace", "warn"}));
    // --path of info takes one.
    EXPECT_EQ(offeredWords({"nimbal", "info", "--path", "only-f"}, folder),
              (Words{"only-file", "only-folder"}));
    // --json and --wait take none; --wait=SECONDS is one word for the tool.
    EXPECT_EQ(offeredWords({"nimbal", "lock", "--json", ""}, folder),
              (Words{"acquire", "run", "test", "wait"}));
    EXPECT_EQ(offeredWords({"nimbal", "lock", "--wait", "=", "5", ""}, folder),
              (Words{"acquire", "run", "test", "wait"}));
}

TEST(Completion, OffersProgramsWhereAProgramGoes) {
    EXPECT_TRUE(has(offeredWords({"nimbal", "run", "--wait", "bas"}), "bash"));
    EXPECT_TRUE(has(offeredWords({"nimbal", "lock", "run", "7", "--", "bas"}), "bash"));
    // After the program, its arguments: paths, dashes and all.
    const std::string folder = filesFolder();
    EXPECT_EQ(offeredWords({"nimbal", "run", "/bin/ls", "only-fi"}, folder), (Words{"only-file"}));
    // A log message is free text.
    EXPECT_EQ(offeredWords({"nimbal", "log", "info", "Setup", "--"}, folder), Words{});
}

// The options that --help lists for a command, as "--name".
Words listedOptions(const std::vector<std::string>& command) {
    std::vector<std::string> argv{NIMBAL_TOOL};
    argv.insert(argv.end(), command.begin(), command.end());
    argv.emplace_back("--help");
    std::string output;
    EXPECT_EQ(nimbal::test::runCommand(argv, &output), 0);
    Words options;
    bool inOptions = false;
    for (const std::string& line : linesOf(output)) {
        if (line == "options:") {
            inOptions = true;
        } else if (line.empty()) {
            inOptions = false;
        } else if (inOptions) {
            const std::size_t at = line.find("--");
            const std::size_t end = line.find_first_of(" [=", at);
            options.push_back(line.substr(at, end - at));
        }
    }
    return options;
}

// The completion is made from the command table, so every option the help of
// any command or subcommand lists is offered there, added ones included.
TEST(Completion, OffersEveryOptionThatTheHelpLists) {
    std::vector<std::vector<std::string>> commands = {{"log", "show"}, {"log", "follow"}};
    for (const std::string& name : nimbal::test::listedCommands()) {
        commands.push_back({name});
    }
    ASSERT_GE(commands.size(), 15U);
    for (const auto& command : commands) {
        SCOPED_TRACE(command.back());
        Words line{"nimbal"};
        line.insert(line.end(), command.begin(), command.end());
        line.emplace_back("--");
        const Words offered = offeredWords(line);
        const Words listed = listedOptions(command);
        ASSERT_FALSE(listed.empty());
        for (const std::string& option : listed) {
            EXPECT_TRUE(has(offered, option)) << option;
        }
    }
}

// The zsh script runs the same functions through zsh's bash completion
// layer. zsh_completion.zsh types a line and TAB into an interactive zsh
// whose completion system loads the installed _nimbal, and prints the
// matches that zsh adds.
Words zshMatchesOf(const std::string& line) {
    const std::string folder = nimbal::test::freshFolder("zsh-completion");
    nimbal::test::writeFile(folder + "/_nimbal", nimbal::test::readFile(NIMBAL_ZSH_COMPLETION));
    std::string output;
    EXPECT_EQ(nimbal::test::runCommand({"/usr/bin/timeout", "30", "/usr/bin/zsh", "-f",
                                        NIMBAL_ZSH_CAPTURE, folder, line},
                                       &output),
              0)
        << line;
    Words matches = linesOf(output);
    std::sort(matches.begin(), matches.end());
    return matches;
}

TEST(ZshCompletion, CompletesFromTheFirstTabOn) {
    if (!nimbal::test::exists("/usr/bin/zsh")) {
        GTEST_SKIP() << "zsh is not installed (scripts/setup.sh installs it)";
    }
    EXPECT_EQ(zshMatchesOf("nimbal lo"), (Words{"locations", "lock", "log"}));
    EXPECT_EQ(zshMatchesOf("nimbal log show --level "), kLevels);
    EXPECT_EQ(zshMatchesOf("nimbal log show --le"), (Words{"--level"}));
    EXPECT_EQ(zshMatchesOf("nimbal lock "), (Words{"acquire", "run", "test", "wait"}));
    const std::string folder = filesFolder();
    EXPECT_EQ(zshMatchesOf("nimbal --root " + folder + "/only"), (Words{"only-folder"}));
    // As file names: the blank is quoted.
    EXPECT_EQ(zshMatchesOf("nimbal info --path " + folder + "/wi"), (Words{"with\\ blanks"}));
}

} // namespace
