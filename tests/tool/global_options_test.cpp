/*
 * Runs the tool with its global options and checks the exit status, and the output where it
 * matters: 0 for an accepted command line, 2 for one that is refused. Each test starts the tool
 * anew, so no setting carries over. The harmless home command serves as the command wherever only
 * the option before it is under test.
 */
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nimbal::test::runCommand;
using nimbal::test::sandbox;

TEST(GlobalOptions, VersionNamesTheBuild) {
    std::string output;
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "--version"}, &output), 0);
    EXPECT_EQ(output, "nimbal 10.0.0.163\n");
}

TEST(GlobalOptions, HelpListsEveryCommand) {
    std::string output;
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "--help"}, &output), 0);
    for (const char* command : {"home", "log", "broadcast", "signout", "monitor", "base64", "uuid",
                                "tempdir", "backup", "restore", "link", "copy", "chown"}) {
        // The newline and two spaces tie the name to the start of a list entry, so a mention
        // within a description does not count.
        EXPECT_NE(output.find(std::string("\n  ") + command), std::string::npos) << command;
    }
}

TEST(GlobalOptions, HomeIsTheHomeFolderOfTheUserAtTheConsole) {
    // The sandbox has no console session, so the tool falls back to the
    // effective user, whose HOME is the sandbox's.
    std::string output;
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "home"}, &output), 0);
    EXPECT_EQ(output, sandbox().home + "\n");
}

TEST(GlobalOptions, RootMustBeAnExistingAbsoluteFolder) {
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "--root", sandbox().root, "home"}), 0);
    // The second element is spelled std::string because a braced list in a range-for needs one
    // common type.
    for (const std::string& refused : {sandbox().root + "/missing", std::string("relative")}) {
        EXPECT_EQ(runCommand({NIMBAL_TOOL, "--root", refused, "home"}), 2) << refused;
    }
    // Here the option is the last word, so its value is missing altogether.
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "--root"}), 2);
}

TEST(GlobalOptions, UnknownCommandsAndOptionsAreUsageErrors) {
    EXPECT_EQ(runCommand({NIMBAL_TOOL}), 2);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "frobnicate"}), 2);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "--verbosity", "loud", "home"}), 2);
}

TEST(GlobalOptions, VerbosityIsOneToSix) {
    // The two ends of the range; the refused list below holds their neighbours 0 and 7.
    for (const char* accepted : {"1", "6"}) {
        EXPECT_EQ(runCommand({NIMBAL_TOOL, "--verbosity", accepted, "home"}), 0) << accepted;
    }
    // 4294967300 would wrap to 4 in an int.
    for (const char* refused : {"0", "7", "99", "-1", "4294967300"}) {
        EXPECT_EQ(runCommand({NIMBAL_TOOL, "--verbosity", refused, "home"}), 2) << refused;
    }
}

TEST(GlobalOptions, HelpAfterACommandIsHelpWhateverFollows) {
    std::string output;
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "backup", "--help", "extra"}, &output), 0);
    // Position 0 makes this a check of how the output begins, and the rest of the help may change
    // freely.
    EXPECT_EQ(output.rfind("usage: nimbal backup PATH\n", 0), 0U) << output;
}

} // namespace
