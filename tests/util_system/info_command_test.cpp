/*
 * Runs the tool's info command as a child process and checks its exit code and printed lines.
 * Without a path it describes the machine, with --path it adds the volume of that path, and wrong
 * arguments are refused. Exit code 1 stands for a path that has no answer and 2 for bad usage.
 */
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_system_info.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unistd.h>

namespace nimbal::test {
namespace {

TEST(InfoCommand, PrintsTheMachineOneKeyALine) {
    std::string output;
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "info"}, &output), 0) << output;
    // Worked out from the test's own effective user, which the child inherits. Whether that user
    // is an admin depends on the machine, so the pattern takes either word.
    const std::string root = ::geteuid() == 0 ? "yes" : "no";
    const std::regex expected("os version: [0-9]+\\.[0-9]+\\.[0-9]+\n"
                              "64-bit: yes\n"
                              "admin: (yes|no)\n"
                              "root: " +
                              root +
                              "\n"
                              "application support: " +
                              sandbox().home + "/Library/Application Support\n");
    // The whole output has to match, so an extra, missing or reordered line fails.
    EXPECT_TRUE(std::regex_match(output, expected)) << output;
    EXPECT_TRUE(exists(sandbox().home + "/Library/Application Support"));
}

TEST(InfoCommand, TellsAboutTheVolumeOfAPath) {
    std::string name;
    ASSERT_TRUE(utilGetVolumeNameOfPath("/", name));
    std::string output;
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "info", "--path", "/"}, &output), 0) << output;
    // The leading newline ties "volume:" to the start of a line, and the name asked for above
    // avoids assuming how the root volume is called.
    EXPECT_NE(output.find("\nvolume: /\nvolume name: " + name + "\ncase sensitive: yes\n"),
              std::string::npos)
        << output;

    // The lines are still printed when the path has no answer, with "unknown" as their value; only
    // the exit code tells of the failure.
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "info", "--path", "relative"}, &output), 1) << output;
    EXPECT_NE(output.find("\nvolume: unknown\nvolume name: unknown\ncase sensitive: unknown\n"),
              std::string::npos)
        << output;
}

TEST(InfoCommand, RefusesWrongArguments) {
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "info", "--bogus"}), 2);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "info", "--path"}), 2);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "info", "--path", "/", "extra"}), 2);
}

} // namespace
} // namespace nimbal::test
