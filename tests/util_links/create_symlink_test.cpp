/*
 * Creates links with utilCreateSymlinkFromPathToPath and checks the link text, what remains in the
 * folder and the log. The call drops the extension from the place of the link, makes a missing
 * parent, moves an existing item aside to a numbered backup, and then makes the link. Success
 * deletes the backup and failure moves it back, so the tests compare the whole folder listing to
 * catch leftovers. The failing cases each break a different step of that order.
 */
#include "util_backup/backup_test_support.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_links.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace nimbal::test {
namespace {

using ::testing::ElementsAre;

class CreateSymlinkTest : public ::testing::Test {
protected:
    const std::string l = freshFolder("links");
    LogWatch log;
};

TEST_F(CreateSymlinkTest, MakesTheLinkWithoutTheExtensionOfThePlace) {
    // Only the second argument loses its ".app": the first is stored as the link text unchanged,
    // relative path included.
    ASSERT_TRUE(utilCreateSymlinkFromPathToPath("../Shared/Foo.app", l + "/Foo.app"));

    EXPECT_THAT(entriesOf(l), ElementsAre("Foo"));
    EXPECT_EQ(linkText(l + "/Foo"), "../Shared/Foo.app");
    EXPECT_TRUE(
        log.has("INFO", "Creating symbolic link of ../Shared/Foo.app to folder " + l + "/Foo"));
}

TEST_F(CreateSymlinkTest, ReplacesAnExistingItemAndDeletesItsBackup) {
    makeFolders(l + "/Foo/Contents");
    // A leftover backup from before. The new one has to take the next free number, 3, and the
    // listing below shows that neither stays behind.
    makeFolders(l + "/Foo_bkp2");

    ASSERT_TRUE(utilCreateSymlinkFromPathToPath("/opt/Foo", l + "/Foo.app"));

    EXPECT_THAT(entriesOf(l), ElementsAre("Foo"));
    EXPECT_EQ(linkText(l + "/Foo"), "/opt/Foo");
    EXPECT_TRUE(log.has("INFO", "Backup folder path '" + l + "//Foo_bkp3'"));
    EXPECT_FALSE(log.hasStartingWith("ERROR", "Could not delete the backedup folder"));
}

TEST_F(CreateSymlinkTest, MakesAMissingParentForTheAdministrators) {
    NIMBAL_REQUIRE_ROOT();
    // Two levels are missing, so the owner and mode are checked on both and not just on the direct
    // parent.
    const std::string place = l + "/new/deeper/Foo.app";

    ASSERT_TRUE(utilCreateSymlinkFromPathToPath("/opt/Foo", place));

    EXPECT_EQ(linkText(l + "/new/deeper/Foo"), "/opt/Foo");
    for (const std::string& folder : {l + "/new", l + "/new/deeper"}) {
        SCOPED_TRACE(folder);
        struct stat status {};
        ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u);
        EXPECT_EQ(status.st_gid, 80u);
        // An mkdir under a umask of 022 would leave 0755, so the group's write bit is part of what
        // is checked.
        EXPECT_EQ(status.st_mode & 07777, 0775u);
    }
}

// A link text longer than the system takes makes symlink fail after the
// existing item has been moved aside.
TEST_F(CreateSymlinkTest, AFailedLinkMovesTheBackupBack) {
    makeFolders(l + "/Foo");
    writeFile(l + "/Foo/content", "installed");
    // Linux takes at most 4095 characters of link text, so 5000 fail with ENAMETOOLONG whatever
    // the place is.
    const std::string tooLong(5000, 'x');

    EXPECT_FALSE(utilCreateSymlinkFromPathToPath(tooLong, l + "/Foo.app"));

    EXPECT_THAT(entriesOf(l), ElementsAre("Foo"));
    EXPECT_EQ(readFile(l + "/Foo/content"), "installed");
    EXPECT_TRUE(log.hasStartingWith("ERROR", "Error Creating symbolic link for path (xxxx"));
    EXPECT_FALSE(log.hasStartingWith("ERROR", "Error in restoring backedup folder"));
}

TEST_F(CreateSymlinkTest, AFailedLinkWithNothingThereMovesNothing) {
    // A single name may have 255 bytes on the usual Linux file systems, so 300 fail with error 36.
    // Nothing can exist under such a name, so there is nothing to back up or restore.
    const std::string name(300, 'n');

    EXPECT_FALSE(utilCreateSymlinkFromPathToPath("/opt/Foo", l + "/" + name));

    EXPECT_THAT(entriesOf(l), ElementsAre());
    EXPECT_TRUE(log.has("ERROR", "Error Creating symbolic link for path (/opt/Foo) to path (" + l +
                                     "/" + name + "), Errorno: 36, error msg: File name too long"));
}

TEST_F(CreateSymlinkTest, AParentThatCannotBeMadeIsReported) {
    // A regular file in the middle of the path makes it impossible to create "sub" below it, even
    // for root.
    writeFile(l + "/file", "");

    EXPECT_FALSE(utilCreateSymlinkFromPathToPath("/opt/Foo", l + "/file/sub/Foo.app"));

    EXPECT_TRUE(log.has("ERROR", "Error creating directory " + l + "/file/sub"));
}

TEST_F(CreateSymlinkTest, AnItemThatCannotBeMovedAsideIsLeftAndReported) {
    NIMBAL_REQUIRE_ROOT();
    // A mount point cannot be renamed, not even by root, so the step that moves the item aside
    // fails.
    const ScratchMount volume(l + "/Foo");
    NIMBAL_REQUIRE_MOUNT(volume);

    EXPECT_FALSE(utilCreateSymlinkFromPathToPath("/opt/Foo", l + "/Foo.app"));

    EXPECT_FALSE(isSymlink(l + "/Foo"));
    EXPECT_TRUE(log.has("ERROR", "Failed in backing up folder " + l + "/Foo to folder "));
    // This line belongs to the link step, so its absence shows that the call stopped at the failed
    // backup.
    EXPECT_FALSE(log.hasStartingWith("INFO", "Creating symbolic link of"));
}

} // namespace
} // namespace nimbal::test
