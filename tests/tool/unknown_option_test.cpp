/*
 * Checks how the tool answers bad command lines: status 2 and a single line on standard error,
 * which names the unknown option or gives the usage. `run` reduces a tool run to those two facts,
 * and `expectRefused` holds the check that the first two tests share. A log message that merely
 * looks like an option has to pass.
 */
#include "command_help.h"
#include "tool_run.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nimbal::test::readLines;
using nimbal::test::sandbox;

struct Refusal {
    int status;
    std::vector<std::string> errorLines;
};

Refusal run(const std::vector<std::string>& arguments) {
    const nimbal::test::ToolRun done = nimbal::test::runTool(arguments);
    return {done.status, nimbal::test::linesOf(done.errors)};
}

void expectRefused(const std::vector<std::string>& arguments, const std::string& option) {
    const Refusal refusal = run(arguments);
    EXPECT_EQ(refusal.status, 2);
    // ASSERT, as the next line reads the first element; it leaves only this function, so the
    // caller's loop goes on.
    ASSERT_EQ(refusal.errorLines.size(), 1U);
    EXPECT_NE(refusal.errorLines[0].find(option), std::string::npos) << refusal.errorLines[0];
}

TEST(UnknownOption, EveryListedCommandRefusesItWithOneLine) {
    const std::vector<std::string> commands = nimbal::test::listedCommands();
    ASSERT_GE(commands.size(), 13U);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        expectRefused({command, "--no-such-option"}, "--no-such-option");
    }
}

TEST(UnknownOption, IsNamedWhereverItStandsAmongTheOptions) {
    const std::string folder = nimbal::test::freshFolder("options");
    // The unknown option stands after a known option and its value, after a plain argument, and
    // before one.
    const std::vector<std::vector<std::string>> cases = {
        {"broadcast", "--status", "signedIn", "--no-such-option", "x"},
        {"monitor", "--count", "1", "--no-such-option", "3"},
        {"log", "--count", "2", "--no-such-option", "C", "m"},
        {"backup", folder, "--no-such-option"},
        {"copy", "--no-such-option", folder},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[0]);
        expectRefused(arguments, "--no-such-option");
    }
    // The folder was left alone: the refusal came before any work.
    EXPECT_TRUE(nimbal::test::exists(folder));
}

TEST(UnknownOption, LogMessagesMayStartWithTwoDashes) {
    // Here the dashes come after `info` and `Setup`, where the message belongs, so they are text.
    const Refusal refusal = run({"log", "info", "Setup", "--not-an-option"});
    EXPECT_EQ(refusal.status, 0);
    EXPECT_TRUE(refusal.errorLines.empty());
    const std::vector<std::string> lines = readLines(sandbox().home + "/Library/Logs/Tamis.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" | Setup | "), std::string::npos) << lines.back();
    // 18 is the length of the separator, 3, plus that of the message, 15: the message ends the
    // line unchanged.
    EXPECT_EQ(lines.back().substr(lines.back().size() - 18), " | --not-an-option");
}

TEST(UnknownOption, AWrongArgumentCountIsStillAUsageError) {
    const Refusal refusal = run({"backup"});
    EXPECT_EQ(refusal.status, 2);
    ASSERT_EQ(refusal.errorLines.size(), 1U);
    // rfind from position 0 can match only at the start, so this asks for a prefix.
    EXPECT_EQ(refusal.errorLines[0].rfind("usage: nimbal backup PATH", 0), 0U);
}

} // namespace
