/*
 * Exercises creating a folder path, with and without a requested owner, group and mode. Plain
 * creation follows the umask; when both owner and group are given, chown and then chmod set them
 * exactly on the folders created and on an existing last folder, but not on parents already there.
 * Checks use lstat, so a link is judged as itself. Tests that need another identity switch the
 * user for a block, and the one that also changes the current folder does so in a forked child.
 */
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"
#include "util_files/unprivileged_scope.h"

#include <NimbalBridge/util_files.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::UnprivilegedScope;

// How the child of the test below ends.
enum ChildEnd : int { kReturnedFalse = 40, kReturnedTrue = 41, kNoSetUp = 42 };

// All bits set is the value -1 that chown takes to mean no change of owner or group.
constexpr unsigned int kLeaveAlone = 0xFFFFFFFFU;
constexpr gid_t kAdminGroup = 80;

struct stat statusOf(const std::string& path) {
    // Zeroed, so that after a failed lstat the caller compares against 0 rather than stray memory.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

mode_t bitsOf(const std::string& path) {
    return statusOf(path).st_mode & 07777;
}

// Each test runs under the umask 022, so that what mkdir masked and what
// chmod set exactly can be told apart.
class CreateFolderTest : public ::testing::Test {
protected:
    void SetUp() override { savedMask = ::umask(022); }
    void TearDown() override { ::umask(savedMask); }

    mode_t savedMask = 0;
    const std::string top = freshFolder("create");
};

TEST_F(CreateFolderTest, CreatesEveryMissingFolderWith0775LessTheUmask) {
    std::string path = top + "/a/b/c";
    const std::string given = path;
    EXPECT_TRUE(utilCreateDirectoryPath(path, true));
    EXPECT_EQ(path, given);
    for (const std::string& folder : {top + "/a", top + "/a/b", top + "/a/b/c"}) {
        EXPECT_TRUE(S_ISDIR(statusOf(folder).st_mode)) << folder;
        EXPECT_EQ(bitsOf(folder), 0755U) << folder;
    }
}

TEST_F(CreateFolderTest, RunAgainChangesNothing) {
    std::string path = top + "/a/b";
    ASSERT_TRUE(utilCreateDirectoryPath(path, false));
    // 0700 differs from the 0755 that creation gives, so a second call that set the mode again
    // would show.
    ASSERT_EQ(::chmod((top + "/a").c_str(), 0700), 0);
    const struct stat before = statusOf(path);
    EXPECT_TRUE(utilCreateDirectoryPath(path, false));
    const struct stat after = statusOf(path);
    // A replaced folder would normally have another inode, and one that had an entry made or
    // removed in it a newer modification time.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(bitsOf(top + "/a"), 0700U);
}

TEST_F(CreateFolderTest, AnythingAlreadyThereCountsAsSuccess) {
    nimbal::test::writeFile(top + "/file", "x");
    // The target is relative to top, which is why the last check looks for top/nowhere: creating
    // through the link would make it.
    ASSERT_EQ(::symlink("nowhere", (top + "/dangling").c_str()), 0);
    std::string file = top + "/file";
    std::string dangling = top + "/dangling";
    EXPECT_TRUE(utilCreateDirectoryPath(file, false));
    EXPECT_TRUE(S_ISREG(statusOf(file).st_mode));
    EXPECT_TRUE(utilCreateDirectoryPath(dangling, false));
    EXPECT_TRUE(S_ISLNK(statusOf(dangling).st_mode));
    EXPECT_FALSE(nimbal::test::exists(top + "/nowhere"));
}

TEST_F(CreateFolderTest, FailsWhereNoFolderCanBe) {
    nimbal::test::writeFile(top + "/file", "x");
    EXPECT_FALSE(utilCreateDirectoryPathWithAttributes(nullptr, kLeaveAlone, kLeaveAlone, 0775));
    // A regular file stands where a parent folder is needed; the next call puts it two levels
    // above the end.
    EXPECT_FALSE(utilCreateDirectoryPathWithAttributes((top + "/file/below").c_str(), kLeaveAlone,
                                                       kLeaveAlone, 0775));
    EXPECT_FALSE(utilCreateDirectoryPathWithAttributes((top + "/file/a/b").c_str(), kLeaveAlone,
                                                       kLeaveAlone, 0775));
}

TEST_F(CreateFolderTest, OwnerOrGroupLeftAloneMeansNoChownAndNoChmod) {
    const std::string ownerAlone = top + "/owner-alone";
    const std::string groupAlone = top + "/group-alone";
    // Mode 0777 is asked for, yet 0755 is expected below: 0777 less the umask 022 is what mkdir
    // gave, and a chmod would have made it 0777.
    EXPECT_TRUE(
        utilCreateDirectoryPathWithAttributes(ownerAlone.c_str(), kLeaveAlone, kAdminGroup, 0777));
    EXPECT_TRUE(
        utilCreateDirectoryPathWithAttributes(groupAlone.c_str(), ::geteuid(), kLeaveAlone, 0777));
    for (const std::string& folder : {ownerAlone, groupAlone}) {
        EXPECT_EQ(bitsOf(folder), 0755U) << folder;
        EXPECT_EQ(statusOf(folder).st_gid, ::getegid()) << folder;
    }
}

TEST_F(CreateFolderTest, AsRootOwnerAndExactModeGoToEveryFolderItCreates) {
    NIMBAL_REQUIRE_ROOT();
    // Compared again at the end: a parent that was already there must keep its owner, group and
    // mode.
    const struct stat topBefore = statusOf(top);
    const std::string path = top + "/a/b";
    EXPECT_TRUE(utilCreateDirectoryPathWithAttributes(path.c_str(), UnprivilegedScope::kNobody,
                                                      kAdminGroup, 0777));
    for (const std::string& folder : {top + "/a", path}) {
        const struct stat status = statusOf(folder);
        EXPECT_EQ(status.st_uid, UnprivilegedScope::kNobody) << folder;
        EXPECT_EQ(status.st_gid, kAdminGroup) << folder;
        EXPECT_EQ(status.st_mode & 07777, 0777U) << folder;
    }
    const struct stat topAfter = statusOf(top);
    EXPECT_EQ(topAfter.st_uid, topBefore.st_uid);
    EXPECT_EQ(topAfter.st_gid, topBefore.st_gid);
    EXPECT_EQ(topAfter.st_mode, topBefore.st_mode);
}

TEST_F(CreateFolderTest, AsRootAnExistingFolderIsStillChownedAndChmodded) {
    NIMBAL_REQUIRE_ROOT();
    const std::string path = top + "/existing";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_TRUE(utilCreateDirectoryPathWithAttributes(path.c_str(), 0, kAdminGroup, 0775));
    const struct stat status = statusOf(path);
    EXPECT_EQ(status.st_uid, 0U);
    EXPECT_EQ(status.st_gid, kAdminGroup);
    EXPECT_EQ(status.st_mode & 07777, 0775U);
}

TEST_F(CreateFolderTest, AFailedChownFailsTheCallButTheFolderStays) {
    UnprivilegedScope::handOver(top);
    const std::string path = top + "/made";
    bool created = true;
    {
        const UnprivilegedScope unprivileged;
        created = utilCreateDirectoryPathWithAttributes(path.c_str(), 0, kAdminGroup, 0775);
    }
    EXPECT_FALSE(created);
    EXPECT_TRUE(S_ISDIR(statusOf(path).st_mode));
    // 0775 less the umask 022: the chmod is not reached once the chown has failed.
    EXPECT_EQ(bitsOf(path), 0755U);
}

// In the child only: from inside `sealed`, a folder with no permission bits,
// and as nobody, so that not even "." can be looked at.
int createFromInsideASealedFolder(const std::string& sealed) {
    // The order matters: root can enter a folder with mode 0, nobody cannot, so chdir comes before
    // seteuid.
    if (::chdir(sealed.c_str()) != 0 || ::seteuid(UnprivilegedScope::kNobody) != 0) {
        return kNoSetUp;
    }
    // Relative, so that going up from x/y leads to x and then to ".".
    std::string path = "x/y";
    return utilCreateDirectoryPath(path, false) ? kReturnedTrue : kReturnedFalse;
}

// "." is its own parent: when it cannot be looked at, the call fails as a
// mkdir that cannot be made, rather than going up from "." forever. A child
// process keeps the changed folder and ids away from the other tests.
TEST_F(CreateFolderTest, AsRootACurrentFolderThatCannotBeSearchedFailsTheCall) {
    NIMBAL_REQUIRE_ROOT();
    const std::string sealed = top + "/sealed";
    ASSERT_EQ(::mkdir(sealed.c_str(), 0), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit leaves at once, without running the exit handlers or flushing the buffered output the
    // child has copied from the test process.
    if (child == 0) {
        ::_exit(createFromInsideASealedFolder(sealed));
    }
    EXPECT_EQ(nimbal::test::waitForChild(child, 60), kReturnedFalse)
        << "128 + a signal number means the child crashed";
    // Still as root, since only the child changed its ids, so the check can see into the folder.
    EXPECT_FALSE(nimbal::test::exists(sealed + "/x"));
}

} // namespace
