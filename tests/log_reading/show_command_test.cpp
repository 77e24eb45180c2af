/*
 * Runs the built tool as a child process and checks what `log show` and `log follow` print and
 * which status they exit with. ShowCommand writes four records once for the whole suite, and its
 * tests read them back through different options, mostly as JSON with the tool's own records
 * removed. The tests outside that fixture use log files they write themselves, or check help texts
 * and refused options. logOutput returns the printed text as a whole, and logLines sends it
 * through a file in the sandbox to get single lines.
 */
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

using nimbal::test::runCommand;
using nimbal::test::sandbox;

// Runs `nimbal log ARGUMENTS`; its standard output.
std::string logOutput(const std::vector<std::string>& arguments, int& status) {
    std::vector<std::string> argv{NIMBAL_TOOL, "log"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    status = runCommand(argv, &output);
    return output;
}

// The lines of what `nimbal log ARGUMENTS` printed.
std::vector<std::string> logLines(const std::vector<std::string>& arguments, int& status) {
    // The name is the same for all calls, so the lines are read back before returning and before
    // another call can use the file.
    const std::string file = sandbox().folder + "/output.txt";
    std::vector<std::string> argv{NIMBAL_TOOL, "log"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    nimbal::test::ChildOptions toFile;
    toFile.standardOutputFile = file;
    status = runCommand(argv, nullptr, toFile);
    return nimbal::test::readLines(file);
}

// Four records of the tool's own runs (each also writes two lines of its
// own, component "nimbal"), one with a line feed that reads like a record.
class ShowCommand : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the tests must not depend on changing
    // these records. Each record is written by its own process and therefore has its own session.
    static void SetUpTestSuite() {
        for (const std::vector<std::string>& record : std::vector<std::vector<std::string>>{
                 {"log", "info", "A", "one"},
                 {"log", "error", "B", "two"},
                 {"log", "warn", "A", "three\nline2 | [ERROR] | fake"},
                 {"--verbosity", "6", "log", "debug", "C | D", "four | 4 | x"},
             }) {
            std::vector<std::string> argv{NIMBAL_TOOL};
            argv.insert(argv.end(), record.begin(), record.end());
            // If one write failed, all the expected lists below would be off, so the setup stops
            // here.
            ASSERT_EQ(runCommand(argv), 0);
        }
    }

    // The JSON objects that `log show --json ARGUMENTS` prints, each
    // parsed, leaving out the tool's own records.
    static std::vector<nlohmann::json> shownAsJson(std::vector<std::string> arguments) {
        // The subcommand and format go in front, so callers pass just the options they want to
        // test.
        arguments.insert(arguments.begin(), {"show", "--json"});
        int status = -1;
        const std::vector<std::string> lines = logLines(arguments, status);
        EXPECT_EQ(status, 0);
        std::vector<nlohmann::json> records;
        for (const std::string& line : lines) {
            // Throws if a line is not one complete JSON value, so a message's line feed must be
            // printed as an escape and not break the line.
            nlohmann::json record = nlohmann::json::parse(line);
            // The removal happens after the tool has applied its own count. A test that passes -n
            // must therefore also narrow by component or pattern, or the tool's own records would
            // use up places.
            if (record["component"] != "nimbal") {
                records.push_back(std::move(record));
            }
        }
        return records;
    }

    static std::vector<std::string> messagesOf(const std::vector<nlohmann::json>& records) {
        std::vector<std::string> messages;
        messages.reserve(records.size());
        for (const nlohmann::json& record : records) {
            messages.push_back(record["message"]);
        }
        return messages;
    }
};

TEST_F(ShowCommand, PrintsEachRecordAsOneJsonObjectWithItsFields) {
    const std::vector<nlohmann::json> records = shownAsJson({});
    ASSERT_EQ(records.size(), 4U);
    EXPECT_EQ(
        messagesOf(records),
        (std::vector<std::string>{"one", "two", "three\nline2 | [ERROR] | fake", "four | 4 | x"}));
    // The last record has the separator in both its component and its message, so it shows that
    // the split survives the way through the file.
    const nlohmann::json& last = records.back();
    EXPECT_EQ(last["level"], "DEBUG");
    EXPECT_EQ(last["component"], "C | D");
    EXPECT_EQ(last["domain"], "RXL");
    EXPECT_EQ(last["sub_domain"], "nimbal");
    // On Linux the main thread's id equals the process id, and the record was written from the
    // main thread.
    EXPECT_EQ(last["session"], last["thread"]);
    EXPECT_TRUE(
        std::regex_match(last["time"].get<std::string>(),
                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")));
}

TEST_F(ShowCommand, FiltersWithTheOptionsOfJournalctl) {
    // Each row holds the options and the messages expected, in order. A single priority means that
    // one and more severe, so "warn" gives "two" and "three"; a range means just its members, so
    // "6..7" gives the info and debug records and leaves the error out. Repeating -t widens the
    // choice, while different options narrow it together. The pattern "e\nLINE2" fails only for
    // its capitals, and adding -i finds it across the line feed in "three\nline2".
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"--level", "warn"}, {"two", "three\nline2 | [ERROR] | fake"}},
        {{"-p", "err"}, {"two"}},
        {{"-p", "warning", "-t", "A"}, {"three\nline2 | [ERROR] | fake"}},
        {{"-t", "A", "--component", "C | D"},
         {"one", "three\nline2 | [ERROR] | fake", "four | 4 | x"}},
        {{"--since", "-1h", "--until", "+1h", "-t", "B"}, {"two"}},
        {{"--since", "+1h"}, {}},
        {{"--until", "yesterday"}, {}},
        {{"-n", "2", "-t", "A", "-t", "C | D"}, {"three\nline2 | [ERROR] | fake", "four | 4 | x"}},
        {{"-n", "2", "--reverse", "-t", "A", "-t", "C | D"},
         {"four | 4 | x", "three\nline2 | [ERROR] | fake"}},
        {{"-r", "-t", "A"}, {"three\nline2 | [ERROR] | fake", "one"}},
        {{"--pid", "1"}, {}},
        // journalctl's priorities: numbers, names, ranges in either order.
        {{"-p", "3"}, {"two"}},
        {{"-p", "4"}, {"two", "three\nline2 | [ERROR] | fake"}},
        {{"-p", "warning..err"}, {"two", "three\nline2 | [ERROR] | fake"}},
        {{"--priority", "4..3"}, {"two", "three\nline2 | [ERROR] | fake"}},
        {{"-p", "6..7", "-t", "A", "-t", "C | D"}, {"one", "four | 4 | x"}},
        {{"-p", "7", "-t", "C | D"}, {"four | 4 | x"}},
        {{"-p", "crit"}, {}},
        {{"-p", "..err"}, {"two"}},
        // A pattern on the message, its lines joined by line feeds.
        {{"-g", "^t"}, {"two", "three\nline2 | [ERROR] | fake"}},
        {{"--grep", "fake$", "-t", "A"}, {"three\nline2 | [ERROR] | fake"}},
        {{"-g", "e\nLINE2"}, {}},
        {{"-g", "e\nLINE2", "-i"}, {"three\nline2 | [ERROR] | fake"}},
        {{"-i", "-g", "^(ONE|FOUR)"}, {"one", "four | 4 | x"}},
        {{"-g", "o", "-p", "err"}, {"two"}},
        {{"-n", "1", "-g", "^t"}, {"three\nline2 | [ERROR] | fake"}},
        // -n alone is ten, as in journalctl; a number after it is its value.
        {{"-n", "-t", "A"}, {"one", "three\nline2 | [ERROR] | fake"}},
        {{"-t", "A", "-n"}, {"one", "three\nline2 | [ERROR] | fake"}},
        {{"--lines", "1", "-t", "A"}, {"three\nline2 | [ERROR] | fake"}},
        {{"--no-pager", "-t", "B"}, {"two"}},
    };
    for (const auto& [arguments, messages] : cases) {
        // Prints the first option of the row, as all rows fail on this same line.
        EXPECT_EQ(messagesOf(shownAsJson(arguments)), messages) << arguments.front();
    }
}

TEST_F(ShowCommand, PrintsInTheFormatsOfJournalctl) {
    int status = -1;
    // The bare message keeps its line feed, so two records give three lines.
    EXPECT_EQ(logLines({"show", "-o", "cat", "-t", "A"}, status),
              (std::vector<std::string>{"one", "three", "line2 | [ERROR] | fake"}));
    EXPECT_EQ(status, 0);

    const std::vector<std::string> iso = logLines({"show", "-o", "short-iso", "-t", "B"}, status);
    ASSERT_EQ(iso.size(), 1U);
    EXPECT_TRUE(std::regex_match(
        iso[0],
        std::regex(
            R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \| \[ERROR\] \| .* \| two)")))
        << iso[0];

    const std::vector<std::string> shortLines = logLines({"show", "-t", "B"}, status);
    const std::vector<std::string> precise =
        logLines({"show", "-o", "short-precise", "-t", "B"}, status);
    ASSERT_EQ(shortLines.size(), 1U);
    ASSERT_EQ(precise.size(), 1U);
    // The time to the microsecond; the log holds milliseconds.
    EXPECT_EQ(precise[0], shortLines[0].substr(0, 23) + "000" + shortLines[0].substr(23));
    // Naming the format "short" gives the same output as leaving -o out.
    EXPECT_EQ(logLines({"show", "-o", "short", "-t", "B"}, status), shortLines);

    const std::string pretty = logOutput({"show", "-o", "json-pretty", "-t", "B"}, status);
    EXPECT_EQ(status, 0);
    // The object has to be spread over lines. The compact form would have a single line feed.
    EXPECT_GT(std::count(pretty.begin(), pretty.end(), '\n'), 10);
    // The whole output can be parsed at once because -t B selects one record; several objects in a
    // row would not be one JSON value.
    const nlohmann::json record = nlohmann::json::parse(pretty);
    EXPECT_EQ(record["message"], "two");
    EXPECT_EQ(record["level"], "ERROR");
}

TEST_F(ShowCommand, ListsEachValueOfAFieldOnce) {
    // Values are expected in the order they first occur, not sorted: INFO from "one", ERROR from
    // "two", WARN from "three". The filters apply before the values are collected, so "-p err"
    // leaves B alone.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"-F", "level", "-t", "A", "-t", "B"}, {"INFO", "ERROR", "WARN"}},
        {{"--field", "component", "-p", "err"}, {"B"}},
        {{"-F", "component", "-g", "^(one|three|four)"}, {"A", "C | D"}},
        {{"-F", "domain"}, {"RXL"}},
    };
    for (const auto& [arguments, values] : cases) {
        int status = -1;
        std::vector<std::string> argv{"show"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(logLines(argv, status), values) << arguments.at(1);
        EXPECT_EQ(status, 0);
    }
    // One line for each process that wrote, each once.
    int status = -1;
    std::vector<std::string> sessions = logLines({"show", "-F", "session"}, status);
    std::vector<std::string> seen;
    // Builds the expected list from the records themselves, keeping first occurrences, so the
    // comparison covers both the values and their order.
    for (const nlohmann::json& record : shownAsJson({})) {
        if (std::find(seen.begin(), seen.end(), record["session"]) == seen.end()) {
            seen.push_back(record["session"]);
        }
    }
    EXPECT_EQ(sessions, seen);
}

TEST(ShowFields, RefusesToKeepMoreValuesThanItsBound) {
    const std::string file = nimbal::test::freshFolder("fields") + "/many.log";
    std::string text;
    // Makes each component over 6,000 bytes long. 1,000 such values come to about 6 MB and all
    // 2,000 to about 12 MB.
    const std::string filler(6000, 'c');
    for (int i = 0; i < 2000; ++i) {
        text += "12/24/26 23:45:29:002 | [INFO] | 7 | RXL | s | " + std::to_string(i) + filler +
                " |  |  | 8 | m\n";
    }
    nimbal::test::writeFile(file, text);
    int status = -1;
    // The same file has one session in all its lines, so listing that field succeeds: the bound
    // concerns the distinct values kept, not the size of the file.
    EXPECT_EQ(logLines({"show", "--file", file, "-F", "session"}, status),
              (std::vector<std::string>{"7"}));
    EXPECT_EQ(status, 0);
    const std::vector<std::string> values =
        logLines({"show", "--file", file, "-F", "component"}, status);
    // Reaching the bound ends the command with status 1, yet the values found up to then have been
    // printed. Some number between 1,000 and 2,000 is accepted, so the test does not pin the exact
    // bound.
    EXPECT_EQ(status, 1);
    EXPECT_GT(values.size(), 1000U);
    EXPECT_LT(values.size(), 2000U);
}

// Whether the option table of `help` has a line for --NAME.
bool listsOption(const std::string& help, const std::string& name) {
    // Anchored to a line that starts with two spaces and perhaps a short option, so a mention in
    // running text doesn't count. The character after the name must be a space, a bracket or a
    // line feed, which keeps a longer option with the same beginning from matching.
    return std::regex_search(help, std::regex("\n  (-[a-zA-Z], )?--" + name + "[ \\[\n]"));
}

TEST(ShowHelp, ListsEveryOptionOfEachReader) {
    int status = -1;
    const std::string show = logOutput({"show", "--help"}, status);
    EXPECT_EQ(status, 0);
    const std::string follow = logOutput({"follow", "--help"}, status);
    EXPECT_EQ(status, 0);
    for (const char* option :
         {"level", "priority", "component", "identifier", "pid", "grep", "ignore-case", "since",
          "until", "lines", "output", "json", "no-pager", "file", "help"}) {
        EXPECT_TRUE(listsOption(show, option)) << option;
        EXPECT_TRUE(listsOption(follow, option)) << option;
    }
    // These make sense for a reading that ends, or switch to following, so `follow` must not list
    // them.
    for (const char* option : {"reverse", "field", "follow"}) {
        EXPECT_TRUE(listsOption(show, option)) << option;
        EXPECT_FALSE(listsOption(follow, option)) << option;
    }
    std::string top;
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "--help"}, &top), 0);
    EXPECT_NE(top.find("\n  log show   [-p "), std::string::npos) << top;
    EXPECT_NE(top.find("\n  log follow [-p "), std::string::npos) << top;
}

TEST_F(ShowCommand, SelectsAProcessByItsPid) {
    const std::vector<nlohmann::json> all = shownAsJson({"-t", "B"});
    ASSERT_EQ(all.size(), 1U);
    // The session field is what --pid selects by. That process also wrote records of its own,
    // which shownAsJson drops, leaving "two".
    EXPECT_EQ(messagesOf(shownAsJson({"--pid", all[0]["session"]})).back(), "two");
}

TEST_F(ShowCommand, JoinsContinuationLinesWithAMarkerInText) {
    int status = -1;
    const std::vector<std::string> lines = logLines({"show", "-t", "A", "--level", "warn"}, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find(" | [WARN] | "), std::string::npos);
    // The marker stands for the line feed, with a space on either side, so a record with several
    // lines stays on one line of text output.
    const std::string joined = " | three \u23ce line2 | [ERROR] | fake";
    // The subtraction below is unsigned and would wrap around for a shorter line, so the length is
    // checked first.
    ASSERT_GT(lines[0].size(), joined.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - joined.size()), joined);
}

TEST(ShowFile, EscapesControlAndInvalidBytesAndReadsEveryLocale) {
    const std::string file = nimbal::test::freshFolder("file") + "/copy.log";
    // Mixes a German and an American time in one file. The first line ends in CR LF, and its
    // carriage return belongs to the message.
    nimbal::test::writeFile(
        file, std::string("24.12.2026 23:45:29:002 | [INFO] | 7 | RXL | s | C |  |  | 8 | "
                          "\x1b]0;owned\x07 \xff ok\r\n") +
                  "12/24/2026 11:45:29 PM:009 | [INFO] | 7 | RXL | s | C |  |  | 8 | pm\n");
    int status = -1;
    const std::string text = logOutput({"show", "--file", file}, status);
    EXPECT_EQ(status, 0);
    for (const char c : text) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // count as control characters.
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
    }
    const std::vector<std::string> lines = logLines({"show", "--file", file}, status);
    ASSERT_EQ(lines.size(), 2U);
    // Both times come out in one format whatever the line used. The carriage return shows as \x0d
    // at the end.
    EXPECT_EQ(lines[0], "2026-12-24 23:45:29.002 | [INFO] | 7 | RXL | s | C |  |  | 8 | "
                        "\\x1b]0;owned\\x07 \\xff ok\\x0d");
    EXPECT_EQ(lines[1].substr(0, 24), "2026-12-24 23:45:29.009 ");

    const nlohmann::json first =
        nlohmann::json::parse(logLines({"show", "--json", "--file", file}, status).at(0));
    // After parsing, the control characters are back as themselves, since JSON has its own escapes
    // for them. The byte 0xff cannot stand in JSON text and stays as the four characters \xff.
    EXPECT_EQ(first["message"], "\x1b]0;owned\x07 \\xff ok\r");
}

TEST(ShowOptions, RefuseWhatTheyCannotRead) {
    const std::string missing = sandbox().folder + "/missing.log";
    // Status 2 means the arguments were refused, 1 that they were understood but the reading
    // failed, and 0 is for help. An option valid on its own can still be refused in combination,
    // as with -f and --reverse.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"show", "--level", "loud"}, 2},
        {{"show", "--since", "soon"}, 2},
        {{"show", "-n", "-3"}, 2},
        {{"show", "--output", "xml"}, 2},
        {{"show", "extra"}, 2},
        {{"show", "--bogus"}, 2},
        {{"show", "-f", "--reverse"}, 2},
        {{"follow", "--reverse"}, 2},
        {{"show", "--file", missing}, 1},
        {{"show", "--help"}, 0},
        {{"follow", "--help"}, 0},
        {{"show", "-p", "8"}, 2},
        {{"show", "-p", "err..loud"}, 2},
        {{"show", "-p", "-1"}, 2},
        {{"show", "-g", "("}, 2},
        {{"show", "-F", "thread"}, 2},
        {{"show", "-F", "level", "-f"}, 2},
        {{"follow", "-F", "level"}, 2},
        {{"show", "-o", "verbose"}, 2},
        {{"show", "-n", "x"}, 2},
    };
    for (const auto& [arguments, expected] : cases) {
        int status = -1;
        logOutput(arguments, status);
        // Prints the first two arguments, so each row needs at least two; at() would throw for a
        // shorter one.
        EXPECT_EQ(status, expected) << arguments.front() << " " << arguments.at(1);
    }
}

} // namespace
