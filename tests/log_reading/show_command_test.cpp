/*
 * Runs the built command-line tool as a child process and checks what its log subcommands print
 * and with which exit status they end. The fixture lets the tool write four records once for the
 * suite; the tests then read them back with different options, either as JSON, one object per
 * line, or as text. The tool's own records share that log, so the JSON helper drops them by
 * component before anything is compared. The tests outside the fixture bring a file of their own
 * or check only the exit status.
 */
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
    // All calls share this one file, so its lines are read back before the function returns.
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
    // Runs once before the first test of the suite, so the tests must leave these four records as
    // they are.
    static void SetUpTestSuite() {
        for (const std::vector<std::string>& record : std::vector<std::vector<std::string>>{
                 {"log", "info", "A", "one"},
                 {"log", "error", "B", "two"},
                 {"log", "warn", "A", "three\nline2 | [ERROR] | fake"},
                 {"--verbosity", "6", "log", "debug", "C | D", "four | 4 | x"},
             }) {
            std::vector<std::string> argv{NIMBAL_TOOL};
            // Each row is a whole argument list and not just what follows "log", because
            // --verbosity has to stand before the subcommand.
            argv.insert(argv.end(), record.begin(), record.end());
            ASSERT_EQ(runCommand(argv), 0);
        }
    }

    // The JSON objects that `log show --json ARGUMENTS` prints, each
    // parsed, leaving out the tool's own records.
    static std::vector<nlohmann::json> shownAsJson(std::vector<std::string> arguments) {
        // Inserted at the front, as the subcommand must come before the options a test passes.
        arguments.insert(arguments.begin(), {"show", "--json"});
        int status = -1;
        const std::vector<std::string> lines = logLines(arguments, status);
        EXPECT_EQ(status, 0);
        std::vector<nlohmann::json> records;
        for (const std::string& line : lines) {
            nlohmann::json record = nlohmann::json::parse(line);
            // This happens after the tool has applied its options, so a limit such as -n counts
            // the tool's own records too unless a component filter keeps them out.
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
    const nlohmann::json& last = records.back();
    EXPECT_EQ(last["level"], "DEBUG");
    EXPECT_EQ(last["component"], "C | D");
    EXPECT_EQ(last["domain"], "RXL");
    EXPECT_EQ(last["sub_domain"], "nimbal");
    // The session is the process id, and on Linux the main thread's id equals it, so a record
    // logged from the main thread has the same text in both.
    EXPECT_EQ(last["session"], last["thread"]);
    EXPECT_TRUE(
        std::regex_match(last["time"].get<std::string>(),
                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")));
}

TEST_F(ShowCommand, FiltersWithTheOptionsOfJournalctl) {
    // A level is a minimum, so "warn" also lets the error through. Different options narrow the
    // result while a repeated component widens it, across the short and long spellings. The -n
    // rows name components so that the two records counted are among the four and not the tool's
    // own. With --reverse the same last two are chosen and then printed newest first. An empty
    // result still ends with status 0, which shownAsJson checks.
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
    };
    for (const auto& [arguments, messages] : cases) {
        EXPECT_EQ(messagesOf(shownAsJson(arguments)), messages) << arguments.front();
    }
}

TEST_F(ShowCommand, SelectsAProcessByItsPid) {
    const std::vector<nlohmann::json> all = shownAsJson({"-t", "B"});
    ASSERT_EQ(all.size(), 1U);
    // Only the last match is compared, so an earlier record under the same pid would not fail the
    // test.
    EXPECT_EQ(messagesOf(shownAsJson({"--pid", all[0]["session"]})).back(), "two");
}

TEST_F(ShowCommand, JoinsContinuationLinesWithAMarkerInText) {
    int status = -1;
    const std::vector<std::string> lines = logLines({"show", "-t", "A", "--level", "warn"}, status);
    EXPECT_EQ(status, 0);
    // Of the two records of component A, "one" is only INFO, which leaves "three".
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find(" | [WARN] | "), std::string::npos);
    // The marker stands in for the line feed, with a space on each side, so a record stays on one
    // line and its second part cannot pass for a record.
    const std::string joined = " | three \u23ce line2 | [ERROR] | fake";
    ASSERT_GT(lines[0].size(), joined.size());
    // Only the end is compared, as the time and the process id at the front change with each run.
    EXPECT_EQ(lines[0].substr(lines[0].size() - joined.size()), joined);
}

TEST(ShowFile, EscapesControlAndInvalidBytesAndReadsEveryLocale) {
    const std::string file = nimbal::test::freshFolder("file") + "/copy.log";
    // One file mixes a German and a US line, so the locale has to be found line by line. The
    // carriage return before the first line feed is part of the message.
    nimbal::test::writeFile(
        file, std::string("24.12.2026 23:45:29:002 | [INFO] | 7 | RXL | s | C |  |  | 8 | "
                          "\x1b]0;owned\x07 \xff ok\r\n") +
                  "12/24/2026 11:45:29 PM:009 | [INFO] | 7 | RXL | s | C |  |  | 8 | pm\n");
    int status = -1;
    const std::string text = logOutput({"show", "--file", file}, status);
    EXPECT_EQ(status, 0);
    for (const char c : text) {
        // The cast matters: where char is signed, bytes from 0x80 up are negative and would count
        // as controls.
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
    }
    const std::vector<std::string> lines = logLines({"show", "--file", file}, status);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], "2026-12-24 23:45:29.002 | [INFO] | 7 | RXL | s | C |  |  | 8 | "
                        "\\x1b]0;owned\\x07 \\xff ok\\x0d");
    // The first 24 characters are the time and the space after it; 11:45:29 PM has become
    // 23:45:29.
    EXPECT_EQ(lines[1].substr(0, 24), "2026-12-24 23:45:29.009 ");

    const nlohmann::json first =
        nlohmann::json::parse(logLines({"show", "--json", "--file", file}, status).at(0));
    // In JSON the control characters survive the round trip, but the byte 0xff is not valid UTF-8
    // and arrives as the four characters \xff.
    EXPECT_EQ(first["message"], "\x1b]0;owned\x07 \\xff ok\r");
}

TEST(ShowOptions, RefuseWhatTheyCannotRead) {
    const std::string missing = sandbox().folder + "/missing.log";
    // Status 2 means the arguments were refused, 1 that they were fine but the file could not be
    // read, and 0 that help was asked for. Following and reversing exclude each other, in both
    // spellings of follow.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"show", "--level", "loud"}, 2}, {{"show", "--since", "soon"}, 2},
        {{"show", "-n", "-3"}, 2},        {{"show", "--output", "xml"}, 2},
        {{"show", "extra"}, 2},           {{"show", "--bogus"}, 2},
        {{"show", "-f", "--reverse"}, 2}, {{"follow", "--reverse"}, 2},
        {{"show", "--file", missing}, 1}, {{"show", "--help"}, 0},
        {{"follow", "--help"}, 0},
    };
    for (const auto& [arguments, expected] : cases) {
        int status = -1;
        logOutput(arguments, status);
        // Each row needs at least two arguments, since at(1) throws on a shorter one.
        EXPECT_EQ(status, expected) << arguments.front() << " " << arguments.at(1);
    }
}

} // namespace
