#include "support/files.h"
#include "support/processes.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include "platform/paths/safe_path.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

using platform::resolveItem;
using platform::resolveParent;

// The inode behind a descriptor, to tell which item a walk reached.
ino_t inodeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

ino_t inodeAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A user's tree with links in it, and a folder of root's beside it:
//   user/        the user's; own/ theirs, rootsOwn/ root's (say, a bundle
//                root installed there)
//   system/      root's, with a link that may lead anywhere
//   secret/      root's, 0700: what the user's links must never reach
class SafePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        ASSERT_TRUE(accounts.addUser(TestAccounts::name("p")));
        user = static_cast<uid_t>(TestAccounts::userId(TestAccounts::name("p")));
        base = freshFolder("safe-path");
        makeFolders(base + "/user/own/deeper");
        makeFolders(base + "/user/rootsOwn");
        makeFolders(base + "/system");
        makeFolders(base + "/secret");
        writeFile(base + "/secret/file", "root's");
        ::chmod((base + "/secret").c_str(), 0700);
        for (const char* mine : {"/user", "/user/own", "/user/own/deeper"}) {
            ASSERT_EQ(::lchown((base + mine).c_str(), user, user), 0);
        }
    }

    void userLink(const std::string& text, const std::string& at) {
        ASSERT_EQ(::symlink(text.c_str(), (base + at).c_str()), 0);
        ASSERT_EQ(::lchown((base + at).c_str(), user, user), 0);
    }

    TestAccounts accounts;
    uid_t user = 0;
    std::string base;
};

TEST_F(SafePathTest, LinksInAUsersFolderLeadOnlyToThatUsersItems) {
    userLink(base + "/user/own", "/user/toOwn");
    userLink("own/deeper/..", "/user/upWithin");
    userLink(base + "/secret", "/user/toSecret");
    userLink("../secret", "/user/upAndOut");
    userLink("rootsOwn", "/user/toRootsOwn");
    userLink("../user/own", "/user/outAndBack");
    ASSERT_EQ(::symlink((base + "/secret").c_str(), (base + "/system/anywhere").c_str()), 0);
    struct Case {
        const char* path;
        int error;        // 0: reached
        const char* item; // what it reaches
    };
    const Case cases[] = {
        {"/user/toOwn/deeper", 0, "/user/own/deeper"}, {"/user/upWithin", 0, "/user/own"},
        {"/user/rootsOwn", 0, "/user/rootsOwn"},       {"/system/anywhere/file", 0, "/secret/file"},
        {"/user/toSecret/file", ENOLINK, nullptr},     {"/user/upAndOut/file", ENOLINK, nullptr},
        {"/user/toRootsOwn", ENOLINK, nullptr},        {"/user/missing", ENOENT, nullptr},
        {"/user/outAndBack", ENOLINK, nullptr}, // its ".." lands on root's folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto item = resolveItem(base + c.path);
        EXPECT_EQ(item.error(), c.error);
        if (c.item != nullptr && item.ok()) {
            EXPECT_EQ(inodeOf(item->get()), inodeAt(base + c.item));
        }
    }
}

// Wherever a link sits, a user's link leads only to that user's items; in a
// folder that others may write (sticky, or group-writable), only root's and
// the folder owner's links are followed at all.
TEST_F(SafePathTest, TheLinksOwnerAndAFolderOthersMayWriteCountToo) {
    makeFolders(base + "/sticky");
    ::chmod((base + "/sticky").c_str(), 01777);
    makeFolders(base + "/group");
    ::chmod((base + "/group").c_str(), 0770);
    userLink(base + "/secret", "/system/usersToSecret");
    userLink(base + "/user/own", "/system/usersToOwn");
    userLink(base + "/user/own", "/sticky/usersToOwn");
    userLink(base + "/user/own", "/group/usersToOwn");
    ASSERT_EQ(::symlink((base + "/secret").c_str(), (base + "/sticky/rootsToSecret").c_str()), 0);
    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"/system/usersToSecret/file", ENOLINK}, {"/system/usersToOwn/deeper", 0},
        {"/sticky/usersToOwn/deeper", ENOLINK},  {"/group/usersToOwn/deeper", ENOLINK},
        {"/sticky/rootsToSecret/file", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(resolveItem(base + c.path).error(), c.error);
    }
}

// The user moves the folder the walk stands in up their tree just before
// the walk takes "..": the two ".." of the path must not lift it out of the
// user's folder into root's.
std::string moveFrom;
std::string moveTo;

void moveBeforeTheFirstClimb(const std::string& /*path*/, const std::string& next) {
    if (next == ".." && !moveFrom.empty()) {
        ::rename(moveFrom.c_str(), moveTo.c_str());
        moveFrom.clear();
    }
}

TEST_F(SafePathTest, AFolderMovedUnderADotDotFailsTheWalk) {
    moveFrom = base + "/user/own/deeper";
    moveTo = base + "/user/deeper";
    platform::test_seam::duringWalks(moveBeforeTheFirstClimb);
    const auto parent = resolveParent(base + "/user/own/deeper/../../new");
    platform::test_seam::duringWalks(nullptr);
    ASSERT_TRUE(moveFrom.empty()) << "the walk took no \"..\"";
    EXPECT_EQ(parent.error(), ENOLINK);
    if (parent.ok()) {
        EXPECT_NE(inodeOf(parent->folder.get()), inodeAt(base)) << "root's folder reached";
    }
}

TEST_F(SafePathTest, TheParentIsWalkedAndTheLastNameLeftAsItIs) {
    userLink(base + "/user/own", "/user/toOwn");
    userLink(base + "/secret", "/user/toSecret");
    const auto parent = resolveParent(base + "/user/toOwn/toSecret-to-be");
    ASSERT_TRUE(parent.ok()) << parent.error();
    EXPECT_EQ(inodeOf(parent->folder.get()), inodeAt(base + "/user/own"));
    EXPECT_EQ(parent->name, "toSecret-to-be");
    const auto link = resolveParent(base + "/user/toSecret");
    ASSERT_TRUE(link.ok());
    EXPECT_EQ(link->name, "toSecret") << "a final link is the caller's to act on, not followed";
    EXPECT_EQ(resolveParent(base + "/user/toSecret/file").error(), ENOLINK);
    EXPECT_EQ(resolveParent("/").error(), EINVAL);
}

// The rule guards a process against other users' links; the user's own
// process follows the user's links to root's folders, as the kernel would.
TEST_F(SafePathTest, AUsersOwnProcessFollowsTheUsersLinksAnywhere) {
    userLink(base + "/system", "/user/toSystem");
    ASSERT_EQ(resolveItem(base + "/user/toSystem").error(), ENOLINK) << "as root";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(user) != 0 || ::setuid(user) != 0) {
            ::_exit(2);
        }
        const auto item = resolveItem(base + "/user/toSystem");
        ::_exit(item.ok() && inodeOf(item->get()) == inodeAt(base + "/system") ? 0 : 1);
    }
    EXPECT_EQ(waitForChild(child, 30), 0) << "the user's own link was refused to the user";
}

TEST_F(SafePathTest, ALoopOfLinksEnds) {
    userLink("b", "/user/a");
    userLink("a", "/user/b");
    EXPECT_EQ(resolveItem(base + "/user/a").error(), ELOOP);
}

} // namespace
} // namespace nimbal::test
