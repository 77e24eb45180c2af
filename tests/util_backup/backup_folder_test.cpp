/*
 * Exercises utilBackupFolderIfExits on real folders: it moves an item aside to a numbered name
 * beside it and then deletes the item's earlier backups. Each test lays out a folder, makes the
 * call, and checks what came back and what is left on disk, often with the log lines. The cases
 * cover how the number is found, which links the walk may enter, what may be deleted, and what
 * stays after a failure. The last two tests need root, since they mount a file system.
 */
#include "util_backup/backup_test_support.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_backup.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

using ::testing::ElementsAre;

class BackupFolderTest : public ::testing::Test {
protected:
    // An item to back up: a folder holding one file that says whose it is.
    void makeItem(const std::string& path, const std::string& owner = "former") {
        makeFolders(path);
        writeFile(path + "/content", owner);
    }

    // googletest builds a new fixture for each test, so the folder starts empty and the watch
    // ignores lines logged before.
    const std::string x = freshFolder("backup");
    LogWatch log;
};

TEST_F(BackupFolderTest, FirstBackupMovesTheItemAsideUnderNumberOne) {
    makeItem(x + "/Foo");
    std::string backup = "previous";

    ASSERT_TRUE(utilBackupFolderIfExits(x + "/Foo", backup, false));

    EXPECT_EQ(backup, x + "//Foo_bkp1");
    EXPECT_THAT(entriesOf(x), ElementsAre("Foo_bkp1"));
    EXPECT_EQ(readFile(x + "/Foo_bkp1/content"), "former");
    EXPECT_TRUE(log.has("INFO", "utilBackupFolderIfExits pathToBkp " + x + "/Foo"));
    EXPECT_TRUE(log.has("INFO", "Backup folder path '" + x + "//Foo_bkp1'"));
    EXPECT_FALSE(log.has("INFO", "Trying to delete other backup paths"));
}

struct NumberingCase {
    std::vector<std::string> existing;
    int expected;
};

TEST_F(BackupFolderTest, NumbersFollowTheHighestEarlierBackupWhichAreThenDeleted) {
    // Numbers compare as numbers, so 10 beats 3 and gives 11. Reading stops at the first character
    // that is no digit: `2old` counts as 2 and gives 3, while an empty number, `old` and `-4`
    // count for nothing and give 1. At 2147483647, the largest int, one more would overflow, so
    // the number is used again.
    const NumberingCase cases[] = {
        {{"Foo_bkp3", "Foo_bkp10"}, 11},
        {{"Foo_bkp", "Foo_bkpold"}, 1},
        {{"Foo_bkp2old"}, 3},
        {{"Foo_bkp-4"}, 1},
        {{"Foo_bkp5", "Foo_bkp2147483647"}, 2147483647}, // taken over, not wrapped
    };
    for (const NumberingCase& c : cases) {
        SCOPED_TRACE(c.existing.front());
        const std::string parent = freshFolder("numbering");
        const std::string inParent = parent + "/";
        makeItem(inParent + "Foo");
        for (const std::string& name : c.existing) {
            // Each earlier backup holds its own name, so the content check below can tell the
            // moved item from a backup that had the same name before.
            makeItem(inParent + name, name);
        }
        // Made per case, so that lines from an earlier case cannot satisfy the checks.
        const LogWatch watch;
        std::string backup;

        ASSERT_TRUE(utilBackupFolderIfExits(parent + "/Foo", backup, false));

        const std::string name = "Foo_bkp" + std::to_string(c.expected);
        const std::string backupFolder = inParent + name;
        EXPECT_EQ(backup, std::string(parent).append("//").append(name));
        // The item and all the earlier backups are gone, also those whose suffix gave no number:
        // the prefix `Foo_bkp` decides what is deleted.
        EXPECT_THAT(entriesOf(parent), ElementsAre(name));
        EXPECT_EQ(readFile(backupFolder + "/content"), "former");
        EXPECT_TRUE(watch.has("INFO", "Trying to delete other backup paths"));
        EXPECT_FALSE(watch.hasStartingWith("ERROR", "Failed to delete back up folder"));
    }
}

TEST_F(BackupFolderTest, AnItemWithAnExtensionKeepsItInTheBackupName) {
    makeItem(x + "/Foo.app");
    makeItem(x + "/Foo.app_bkp4");
    makeItem(x + "/Foo_bkp9"); // another item's backup: no prefix match
    std::string backup;

    ASSERT_TRUE(utilBackupFolderIfExits(x + "/Foo.app/", backup, false));

    EXPECT_EQ(backup, x + "//Foo.app_bkp5");
    EXPECT_THAT(entriesOf(x), ElementsAre("Foo.app_bkp5", "Foo_bkp9"));
}

TEST_F(BackupFolderTest, ItemsThatAreNotItsOwnBackupsCountButAreLeftAlone) {
    makeItem(x + "/Foo");
    makeItem(x + "/Foo_bkp3/nested_bkp99"); // own backup, with contents
    makeItem(x + "/Other/Foo_bkp7");        // deeper: counts, stays
    makeItem(x + "/OldFoo_bkp2");           // a sibling's backup: counts, stays
    const std::string outside = freshFolder("outside");
    makeItem(outside + "/Foo_bkp50");
    // This link's name carries the backup prefix, so the link is deleted, but the folder it leads
    // to has to survive. The one below leads back into its own folder and would keep a walk that
    // followed links going round.
    ASSERT_EQ(::symlink(outside.c_str(), (x + "/Foo_bkp_link").c_str()), 0);
    ASSERT_EQ(::symlink(".", (x + "/loop").c_str()), 0);
    std::string backup;

    // The numbers in reach are 3, 99, 7 and 2; the highest, 99, gives 100.
    ASSERT_TRUE(utilBackupFolderIfExits(x + "/Foo", backup, false));

    // 99 comes from inside the own backup, read after the last marker.
    EXPECT_EQ(backup, x + "//Foo_bkp100");
    EXPECT_THAT(entriesOf(x), ElementsAre("Foo_bkp100", "OldFoo_bkp2", "Other", "loop"));
    EXPECT_EQ(readFile(x + "/Other/Foo_bkp7/content"), "former");
    EXPECT_EQ(readFile(x + "/OldFoo_bkp2/content"), "former");
    EXPECT_EQ(readFile(outside + "/Foo_bkp50/content"), "former");
    EXPECT_FALSE(log.hasStartingWith("ERROR", "Failed to delete back up folder"));
}

TEST_F(BackupFolderTest, ALinkThroughWhichTheWalkMustNotGoDoesNotRaiseTheNumber) {
    makeItem(x + "/Foo");
    const std::string outside = freshFolder("outside");
    makeItem(outside + "/Foo_bkp50");
    ASSERT_EQ(::symlink(outside.c_str(), (x + "/elsewhere").c_str()), 0);
    std::string backup;

    ASSERT_TRUE(utilBackupFolderIfExits(x + "/Foo", backup, false));

    // Following the link would have found 50 and given 51.
    EXPECT_EQ(backup, x + "//Foo_bkp1");
    EXPECT_TRUE(exists(outside + "/Foo_bkp50/content"));
}

TEST_F(BackupFolderTest, ADanglingLinkAsTheItemIsMovedAsTheLinkItself) {
    ASSERT_EQ(::symlink("/nonexistent/target", (x + "/Foo").c_str()), 0);
    std::string backup;

    // A check that follows links would take the item for missing and return an empty path.
    ASSERT_TRUE(utilBackupFolderIfExits(x + "/Foo", backup, false));

    EXPECT_EQ(backup, x + "//Foo_bkp1");
    EXPECT_THAT(entriesOf(x), ElementsAre("Foo_bkp1"));
    EXPECT_EQ(linkText(x + "/Foo_bkp1"), "/nonexistent/target");
}

TEST_F(BackupFolderTest, AMissingItemSucceedsWithAnEmptyBackupPathAndChangesNothing) {
    makeItem(x + "/Foo_bkp2");
    std::string backup = "previous";

    ASSERT_TRUE(utilBackupFolderIfExits(x + "/Foo", backup, false));

    // Cleared, unlike after a failed rename, so an empty path with success means there was nothing
    // to back up.
    EXPECT_EQ(backup, "");
    EXPECT_THAT(entriesOf(x), ElementsAre("Foo_bkp2"));
    EXPECT_TRUE(
        log.has("INFO", "NOTE trying to backup ... Source path does not exits. So Success."));
}

TEST_F(BackupFolderTest, SomethingAlreadyAtTheNewBackupPathIsDeletedFirst) {
    makeItem(x + "/Foo");
    // A dangling link exists for the rename but not for the walk.
    ASSERT_EQ(::symlink("/nonexistent", (x + "/Foo_bkp1").c_str()), 0);
    std::string backup;

    // The number is 1 again, and the link sits at that name. rename cannot put a folder over
    // something that is not one, so the link has to go first.
    ASSERT_TRUE(utilBackupFolderIfExits(x + "/Foo", backup, false));

    EXPECT_EQ(backup, x + "//Foo_bkp1");
    EXPECT_EQ(readFile(x + "/Foo_bkp1/content"), "former");
    EXPECT_TRUE(log.has("WARN", "Tring to backup folder, old backup folder already exits, trying "
                                "to delete folder " +
                                    x + "//Foo_bkp1."));
}

// A link with a trailing slash stands for the folder it points to, which
// rename refuses to move: a failure any user can cause.
TEST_F(BackupFolderTest, AFailedRenameKeepsTheOutputAndTheEarlierBackups) {
    makeItem(x + "/real");
    ASSERT_EQ(::symlink("real", (x + "/Foo").c_str()), 0);
    makeItem(x + "/Foo_bkp3");
    std::string backup = "previous";

    // Earlier backups are deleted only once the rename has worked: had they gone first, this
    // failure would lose `Foo_bkp3`.
    EXPECT_FALSE(utilBackupFolderIfExits(x + "/Foo/", backup, false));

    EXPECT_EQ(backup, "previous");
    EXPECT_THAT(entriesOf(x), ElementsAre("Foo", "Foo_bkp3", "real"));
    EXPECT_TRUE(log.has("FATAL", "Failed to rename Error code (20:Not a directory) the directory "
                                 "from " +
                                     x + "/Foo/ to " + x + "//Foo_bkp4."));
    EXPECT_TRUE(log.has("FATAL", "Error Failed to rename the directory."));
}

TEST_F(BackupFolderTest, AMountedVolumeCannotBeRenamedAndStaysWhereItIs) {
    NIMBAL_REQUIRE_ROOT();
    // Mounted before the file is written, so that the file lies on the volume and not beneath it.
    const ScratchMount volume(x + "/Foo");
    NIMBAL_REQUIRE_MOUNT(volume);
    writeFile(x + "/Foo/content", "on the volume");
    makeItem(x + "/Foo_bkp1");
    std::string backup = "previous";

    EXPECT_FALSE(utilBackupFolderIfExits(x + "/Foo", backup, false));

    EXPECT_EQ(backup, "previous");
    EXPECT_EQ(readFile(x + "/Foo/content"), "on the volume");
    EXPECT_EQ(readFile(x + "/Foo_bkp1/content"), "former");
    // 16 is EBUSY on Linux, the answer to renaming a mount point.
    EXPECT_TRUE(log.hasStartingWith("FATAL", "Failed to rename Error code (16:"));
    EXPECT_TRUE(log.has("FATAL", "Error Failed to rename the directory."));
}

TEST_F(BackupFolderTest, AnEarlierBackupThatCannotBeDeletedDoesNotFailTheBackup) {
    NIMBAL_REQUIRE_ROOT();
    makeItem(x + "/Foo");
    // A mount point cannot be removed while mounted, so deleting this backup fails; it still
    // counts as number 2, and the new one gets 3.
    const ScratchMount volume(x + "/Foo_bkp2");
    NIMBAL_REQUIRE_MOUNT(volume);
    std::string backup;

    ASSERT_TRUE(utilBackupFolderIfExits(x + "/Foo", backup, false));

    EXPECT_EQ(backup, x + "//Foo_bkp3");
    EXPECT_EQ(readFile(x + "/Foo_bkp3/content"), "former");
    EXPECT_TRUE(log.has("ERROR", "Failed to delete back up folder '" + x + "//Foo_bkp2'"));
}

} // namespace
} // namespace nimbal::test
