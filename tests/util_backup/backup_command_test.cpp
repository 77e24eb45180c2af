/*
 * Runs the tool's backup and restore commands as child processes and checks their exit status,
 * what they print and the folders they leave.
 */
#include "util_backup/backup_test_support.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nimbal::test {
namespace {

using ::testing::ElementsAre;

TEST(BackupCommandTest, PrintsTheBackupPathAndRestoresIt) {
    const std::string x = freshFolder("command");
    makeFolders(x + "/Foo");
    writeFile(x + "/Foo/content", "former");
    std::string output;

    ASSERT_EQ(runCommand({NIMBAL_TOOL, "backup", x + "/Foo"}, &output), 0);
    EXPECT_EQ(output, x + "/Foo_bkp1\n");

    ASSERT_EQ(runCommand({NIMBAL_TOOL, "restore", x + "/Foo_bkp1", x + "/Foo"}), 0);
    // The backup must be gone as well: restoring uses it up.
    EXPECT_THAT(entriesOf(x), ElementsAre("Foo"));
    EXPECT_EQ(readFile(x + "/Foo/content"), "former");
}

TEST(BackupCommandTest, PrintsNothingWhenThereIsNothingToBackUp) {
    const std::string x = freshFolder("command");
    // Starts with other text, so an empty result shows that the output was really replaced.
    std::string output = "unset";

    ASSERT_EQ(runCommand({NIMBAL_TOOL, "backup", x + "/Missing"}, &output), 0);
    EXPECT_EQ(output, "");
}

TEST(BackupCommandTest, ReportsAFailedRestore) {
    const std::string x = freshFolder("command");

    // Status 1 is a restore that failed, here because neither folder exists; 2 is a missing
    // argument.
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "restore", x + "/a", x + "/b"}), 1);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "restore", x + "/a"}), 2);
}

} // namespace
} // namespace nimbal::test
