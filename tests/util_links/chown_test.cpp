#include "util_backup/backup_test_support.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_links.h>

#include <gtest/gtest.h>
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

Owner ownerOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return {status.st_uid, status.st_gid};
}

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
    ScratchMount volume(tree);
    NIMBAL_REQUIRE_MOUNT(volume);
    writeFile(tree + "/file", "");
    giveToNobody(tree + "/file");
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

} // namespace
} // namespace nimbal::test
