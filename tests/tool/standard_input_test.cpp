/*
 * Feeds the tool through standard input, which a `-` argument stands for, and checks the results
 * against coreutils or the log. Each test writes its input to a file in a fresh folder, and the
 * run gets that file as its standard input. Together they cover binary bytes both ways, a text
 * longer than one argument may be, and a log command that makes a record of each line.
 */
#include "tool_run.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nimbal::test::readFile;
using nimbal::test::runTool;
using nimbal::test::sandbox;
using nimbal::test::ToolSetting;
using nimbal::test::writeFile;

ToolSetting reading(const std::string& input) {
    ToolSetting setting;
    setting.input = input;
    return setting;
}

// Every byte value, NULs and line feeds among them, and a length that is no
// multiple of three.
std::string allBytes() {
    // 3 * 256 + 1 = 769 bytes: 256 full groups of three and one byte over, so the encoded text
    // ends in `==`.
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes += static_cast<char>(value);
        }
    }
    return bytes + '\0';
}

// What coreutils makes of `file`, on one line.
std::string coreutilsBase64(const std::string& file) {
    std::string output;
    // -w 0 keeps coreutils from wrapping and also from ending the line, hence the line feed added
    // below. EXPECT, as ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(nimbal::test::runCommand({"/usr/bin/base64", "-w", "0", file}, &output), 0);
    return output + "\n";
}

TEST(StandardInput, BinaryBytesRoundTripThroughEncodeAndDecode) {
    const std::string folder = nimbal::test::freshFolder("binary");
    writeFile(folder + "/data", allBytes());
    const auto fromStdin = runTool({"base64", "encode", "-"}, reading(folder + "/data"));
    ASSERT_EQ(fromStdin.status, 0) << fromStdin.errors;
    EXPECT_EQ(fromStdin.output, coreutilsBase64(folder + "/data"));
    EXPECT_EQ(runTool({"base64", "encode", folder + "/data"}).output, fromStdin.output);

    // Back through standard input, from coreutils' wrapped lines, into a file
    // and to standard output.
    std::string wrapped;
    // Without -w the text is broken after 76 characters, so the decoder has to pass over line
    // feeds.
    ASSERT_EQ(nimbal::test::runCommand({"/usr/bin/base64", folder + "/data"}, &wrapped), 0);
    writeFile(folder + "/text", wrapped);
    const auto intoFile =
        runTool({"base64", "decode", "-", folder + "/again"}, reading(folder + "/text"));
    ASSERT_EQ(intoFile.status, 0) << intoFile.errors;
    EXPECT_EQ(readFile(folder + "/again"), allBytes());
    const auto toStdout = runTool({"base64", "decode", "-", "-"}, reading(folder + "/text"));
    ASSERT_EQ(toStdout.status, 0) << toStdout.errors;
    EXPECT_EQ(toStdout.output, allBytes());
}

TEST(StandardInput, DecodesATextTooLongForTheArgumentList) {
    const std::string folder = nimbal::test::freshFolder("long-text");
    // 200000 bytes make 66667 groups of four characters, 266668, plus the line feed. With 4 KiB
    // pages Linux takes at most 131072 bytes in one argument.
    const std::string bytes(200000, 'x');
    writeFile(folder + "/data", bytes);
    writeFile(folder + "/text", coreutilsBase64(folder + "/data"));
    ASSERT_GT(readFile(folder + "/text").size(), 266000U);
    const auto run = runTool({"base64", "decode", "-", folder + "/out"}, reading(folder + "/text"));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(readFile(folder + "/out"), bytes);
}

TEST(StandardInput, LogWritesOneRecordPerLineFromOneProcess) {
    const std::string folder = nimbal::test::freshFolder("log-lines");
    std::string input;
    for (int number = 1; number <= 1000; ++number) {
        input += "line " + std::to_string(number) + (number % 10 == 0 ? " -- %s\n" : "\n");
    }
    writeFile(folder + "/input", input);
    const std::string log = sandbox().home + "/Library/Logs/Tamis.log";
    // The log lies in the sandbox's home and may hold lines of earlier runs, so only those past
    // this count are looked at.
    const std::size_t before = nimbal::test::exists(log) ? nimbal::test::readLines(log).size() : 0;
    const auto run = runTool({"log", "info", "Lines", "-"}, reading(folder + "/input"));
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::vector<std::string> lines = nimbal::test::readLines(log);
    std::vector<std::string> records;
    int headers = 0;
    for (std::size_t at = before; at < lines.size(); ++at) {
        if (lines[at].find(" | Lines | ") != std::string::npos) {
            records.push_back(lines[at].substr(lines[at].rfind(" | ") + 3));
        } else if (lines[at].find("Build Version - ") != std::string::npos) {
            ++headers;
        }
    }
    // One header for the thousand records is the sign of one process.
    EXPECT_EQ(headers, 1);
    ASSERT_EQ(records.size(), 1000U);
    EXPECT_EQ(records.front(), "line 1");
    // Index 9 is the tenth line, the first with `%s`: it has to arrive as text, not be used as a
    // format.
    EXPECT_EQ(records[9], "line 10 -- %s");
    EXPECT_EQ(records.back(), "line 1000 -- %s");
}

} // namespace
