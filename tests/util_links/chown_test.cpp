#include "util_backup/backup_test_support.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_links.h>

#include "platform/base/unique_fd.h"
#include "support/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr uid_t kNobody = 65534;

struct Owner {
    uid_t user;
    gid_t group;
    bool operator==(const Owner& other) const { return user == other.user && group == other.group; }
};

// Uses lstat, so for a link this is the owner of the link itself, which lets a test tell a changed
// link from a changed target.
Owner ownerOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return {status.st_uid, status.st_gid};
}

// A failed ASSERT returns from this helper alone; the calling test is marked as failed but carries
// on.
void giveToNobody(const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
}

class ChownTest : public ::testing::Test {
protected:
    const std::string x = freshFolder("chown");
    const std::string tree = x + "/tree";
    LogWatch log;
};

TEST_F(ChownTest, GivesEveryItemToRootChangingLinksNotTheirTargets) {
    NIMBAL_REQUIRE_ROOT();
    makeFolders(tree + "/folder/sub");
    writeFile(tree + "/folder/sub/file", "");
    writeFile(x + "/outside", "");
    ASSERT_EQ(::symlink((x + "/outside").c_str(), (tree + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent", (tree + "/dangling").c_str()), 0);
    makeFolders(x + "/outsideFolder");
    writeFile(x + "/outsideFolder/file", "");
    ASSERT_EQ(::symlink((x + "/outsideFolder").c_str(), (tree + "/folderLink").c_str()), 0);
    // The link to the folder is left out of the list; it is there to show, through
    // outsideFolder/file below, that the walk does not descend through a link.
    const std::string items[] = {
        tree,           tree + "/folder",  tree + "/folder/sub", tree + "/folder/sub/file",
        tree + "/link", tree + "/dangling"};
    for (const std::string& item : items) {
        giveToNobody(item);
    }
    giveToNobody(x + "/outside");
    giveToNobody(x + "/outsideFolder/file");

    ASSERT_TRUE(utilChown(tree));

    for (const std::string& item : items) {
        EXPECT_EQ(ownerOf(item), (Owner{0, 0})) << item;
    }
    EXPECT_EQ(ownerOf(x + "/outside"), (Owner{kNobody, kNobody}));
    EXPECT_EQ(ownerOf(x + "/outsideFolder/file"), (Owner{kNobody, kNobody}));
}

TEST_F(ChownTest, StaysOnTheDeviceOfTheRoot) {
    NIMBAL_REQUIRE_ROOT();
    // The mount gives this subfolder a device number other than that of the tree, which is what
    // the walk has to notice.
    const ScratchMount volume(tree + "/volume");
    NIMBAL_REQUIRE_MOUNT(volume);
    writeFile(tree + "/volume/file", "");
    giveToNobody(tree + "/volume/file");
    writeFile(tree + "/file", "");
    giveToNobody(tree + "/file");

    ASSERT_TRUE(utilChown(tree));

    EXPECT_EQ(ownerOf(tree + "/file"), (Owner{0, 0}));
    EXPECT_EQ(ownerOf(tree + "/volume/file"), (Owner{kNobody, kNobody}));
}

TEST_F(ChownTest, SucceedsWhenEveryItemFails) {
    NIMBAL_REQUIRE_ROOT();
    // Mounted on the tree itself, so the root of the walk is on the same device as the file and
    // the file is visited, not passed over.
    ScratchMount volume(tree);
    NIMBAL_REQUIRE_MOUNT(volume);
    writeFile(tree + "/file", "");
    giveToNobody(tree + "/file");
    // Has to come after the file is written and given away, as both would fail on a read-only file
    // system. From here each lchown fails with EROFS, 30.
    ASSERT_TRUE(volume.makeReadOnly());

    EXPECT_TRUE(utilChown(tree));

    EXPECT_EQ(ownerOf(tree + "/file"), (Owner{kNobody, kNobody}));
    EXPECT_TRUE(log.has("WARN", "Failed to change owner and group. Errorno (30) error "
                                "msg(Read-only file system) for ptah " +
                                    tree + "/file."));
}

TEST_F(ChownTest, FailsWhenTheWalkCannotStart) {
    EXPECT_FALSE(utilChown(""));

    EXPECT_TRUE(log.has("WARN", "Failed to open fts stream. ."));
}

// One descriptor is open per level of the walk: a tree deeper than the
// descriptors allow cannot be walked in full, and the call must say so
// rather than report success for a tree it left mostly unchanged.
TEST_F(ChownTest, FailsWhenTheWalkRunsOutOfDescriptors) {
    NIMBAL_REQUIRE_ROOT();
    constexpr int kDepth = 300;
    makeFolders(tree);
    // Made level by level through descriptors: the whole path is longer
    // than the system takes in one piece.
    platform::UniqueFd level(::open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // The loop also ends when a folder cannot be opened, and the assertion after it then reports
    // the empty descriptor.
    for (int depth = 0; depth < kDepth && level; ++depth) {
        ASSERT_EQ(::mkdirat(level.get(), "d", 0755), 0);
        ASSERT_EQ(::fchownat(level.get(), "d", kNobody, kNobody, AT_SYMLINK_NOFOLLOW), 0);
        // The argument is evaluated before reset closes the old descriptor, so the parent is still
        // open while its child is opened.
        level.reset(::openat(level.get(), "d", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    ASSERT_TRUE(level);
    // The limit is lowered in a child because it would otherwise stay in force for the rest of the
    // test process. The child leaves through _exit, which skips the fixture's destructors and the
    // exit handlers inherited from the parent.
    const pid_t child = ::fork();
    if (child == 0) {
        // With 64 descriptors and 300 levels, one per level, the walk runs out long before the
        // bottom. Exit status 0 means that the limit was set and utilChown returned false.
        const struct rlimit few { 64, 64 };
        ::_exit(::setrlimit(RLIMIT_NOFILE, &few) == 0 && !utilChown(tree) ? 0 : 1);
    }
    EXPECT_EQ(waitForChild(child, 60), 0) << "the walk of a tree it could not finish succeeded";
    EXPECT_TRUE(log.hasStartingWith("WARN", "Failed to walk the whole tree of " + tree))
        << log.newText();
    EXPECT_EQ(ownerOf(tree + "/d"), (Owner{0, 0})) << "the levels within reach were still changed";
}

} // namespace
} // namespace nimbal::test
