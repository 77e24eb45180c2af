/*
 * Checks how utilRestoreFolder moves a backup folder to a destination, judging it by the result,
 * the folders left on disk and the log. Each test starts from a fresh folder holding one backup
 * with a single file, and calls the function once. The cases cover an absent, an occupied and an
 * undeletable destination, a missing source, and a source that is its own destination.
 */
#include "util_backup/backup_test_support.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_backup.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nimbal::test {
namespace {

using ::testing::ElementsAre;

class RestoreFolderTest : public ::testing::Test {
protected:
    // Members are initialised before SetUp runs, so x already names the fresh folder here.
    void SetUp() override {
        makeFolders(x + "/Foo_bkp1");
        writeFile(x + "/Foo_bkp1/content", "backup");
    }

    const std::string x = freshFolder("restore");
    const std::string backup = x + "//Foo_bkp1";
    LogWatch log;
};

TEST_F(RestoreFolderTest, MovesTheBackupBackIntoAnEmptyPlace) {
    ASSERT_TRUE(utilRestoreFolder(backup, x + "/Foo"));

    // Foo_bkp1 must be gone from the listing: the backup is moved, not copied.
    EXPECT_THAT(entriesOf(x), ElementsAre("Foo"));
    EXPECT_EQ(readFile(x + "/Foo/content"), "backup");
    EXPECT_FALSE(log.has("INFO", "NOTE trying to backup ... backup already exists. trying to "
                                 "remove..."));
}

TEST_F(RestoreFolderTest, ReplacesWhatStandsAtTheDestination) {
    makeFolders(x + "/Foo/broken/install");
    writeFile(x + "/Foo/broken/install/file", "half done");

    ASSERT_TRUE(utilRestoreFolder(backup, x + "/Foo"));

    EXPECT_THAT(entriesOf(x), ElementsAre("Foo"));
    EXPECT_THAT(entriesOf(x + "/Foo"), ElementsAre("content"));
    EXPECT_TRUE(
        log.has("INFO", "NOTE trying to backup ... backup already exists. trying to remove..."));
}

TEST_F(RestoreFolderTest, ADestinationThatCannotBeDeletedStopsTheMove) {
    NIMBAL_REQUIRE_ROOT();
    // A directory that is a mount point cannot be removed, even by root, so clearing the
    // destination fails while the backup is still intact.
    const ScratchMount volume(x + "/Foo");
    NIMBAL_REQUIRE_MOUNT(volume);

    EXPECT_FALSE(utilRestoreFolder(backup, x + "/Foo"));

    EXPECT_EQ(readFile(x + "/Foo_bkp1/content"), "backup");
    EXPECT_TRUE(log.has("ERROR", "Failed to delete the backup file: " + x + "/Foo"));
    EXPECT_FALSE(log.hasStartingWith("FATAL", "Failed to rename Error code"));
}

// Clearing the destination when nothing can take its place would only
// destroy it.
TEST_F(RestoreFolderTest, AMissingSourceLeavesTheDestinationInPlace) {
    makeFolders(x + "/Foo");
    writeFile(x + "/Foo/content", "installed");

    EXPECT_FALSE(utilRestoreFolder(x + "//Foo_bkp7", x + "/Foo"));

    EXPECT_EQ(readFile(x + "/Foo/content"), "installed");
    EXPECT_TRUE(log.has("FATAL", "Failed to rename Error code (2:No such file or directory) the "
                                 "directory from " +
                                     x + "//Foo_bkp7 to " + x + "/Foo."));
}

// The two paths are spelled differently, with // and /, yet name one directory. Clearing the
// destination first would delete the source, and comparing the paths as plain text would not
// notice it.
TEST_F(RestoreFolderTest, MovingAnItemOntoItselfKeepsIt) {
    EXPECT_TRUE(utilRestoreFolder(backup, x + "/Foo_bkp1"));

    EXPECT_EQ(readFile(x + "/Foo_bkp1/content"), "backup");
}

} // namespace
} // namespace nimbal::test
