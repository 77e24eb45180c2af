/*
 * Exercises RootLockFile inside a staged system root: the modes of what it makes, who may hold a
 * slot, and the errno each refusal carries. The fixture points the system root at a fresh folder
 * before a test and back at the sandbox afterwards, so tests share no lock files. Where a second
 * process or another user is needed, a forked child acts the part and reports through its exit
 * status.
 */
#include "forked_child.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/system_root.h>

#include "platform/ipc/root_lock_file.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

using platform::RootLockFile;

// Used as a bare number: chown and seteuid need no account of that id to exist.
constexpr uid_t kNobody = 65534;

// Each test stages a system root of its own.
class RootLockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Staging gives files away with chown and one child drops to another user, both of which
        // need root.
        NIMBAL_REQUIRE_ROOT();
        root = freshFolder("lock-root");
        ASSERT_TRUE(platform::setSystemRoot(root));
    }

    // googletest runs this even when SetUp failed, so a half-staged root does not leak into the
    // next test.
    void TearDown() override { platform::setSystemRoot(sandbox().root); }

    std::string root;
};

TEST_F(RootLockFileTest, TheFileAndItsFolderAreRootsAlone) {
    auto file = RootLockFile::open("deployment-lock-0x00000001");
    ASSERT_TRUE(file.ok()) << file.status().describe();
    struct stat folder {};
    ASSERT_EQ(::lstat((root + "/run/nimbal").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, 0U);
    // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison, so a stray one
    // fails the test as surely as a group or other bit.
    EXPECT_EQ(folder.st_mode & 07777, 0700U);
    struct stat made {};
    ASSERT_EQ(::lstat((root + "/run/nimbal/deployment-lock-0x00000001").c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_mode & 07777, 0600U);
    EXPECT_EQ(RootLockFile::folderPath(), root + "/run/nimbal");
}

// Two open files of one process exclude each other as two processes do; a
// slot given back is free for the next, and a look takes nothing.
TEST_F(RootLockFileTest, SlotsBelongToTheOpenFile) {
    // Opening the name twice gives two separate open files, which stand in for two processes here.
    auto first = RootLockFile::open("lock");
    auto second = RootLockFile::open("lock");
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first->tryTake(0).ok());
    EXPECT_TRUE(first->tryTake(0).ok()) << "its own slot";
    EXPECT_EQ(second->tryTake(0).error, EAGAIN);
    EXPECT_TRUE(second->tryTake(1).ok()) << "another slot";
    // Asserted first because the next lines dereference the result, which is only meaningful when
    // the call succeeded.
    ASSERT_TRUE(second->heldElsewhere(0, 1).ok());
    EXPECT_TRUE(*second->heldElsewhere(0, 1));
    EXPECT_FALSE(*first->heldElsewhere(0, 1)) << "its own slot is not elsewhere";
    EXPECT_EQ(second->takeWithin(std::chrono::milliseconds(20), 0).error, EAGAIN);

    ForkedChild other([](ForkedChild& self) {
        auto mine = RootLockFile::open("lock");
        // Refusal must be seen while the parent still holds slot 0, so this comes before
        // tellParent. The later take is the blocking kind, tried only once the parent lets the
        // child go on.
        const bool excluded = mine.ok() && mine->tryTake(0).error == EAGAIN;
        self.tellParent();
        self.waitForParent();
        return excluded && mine->take(0).ok() ? 0 : 1;
    });
    ASSERT_TRUE(other.waitForChild());
    // The slot must be free before the parent blocks in finish: a child still waiting in take
    // would never exit, and the parent would wait for it.
    first->giveBack(0);
    other.tellChild();
    EXPECT_EQ(other.finish(), 0) << "another process waited for the slot and took it";
    // The child never calls giveBack, so only the closing of its files at exit can have freed slot
    // 0. The second file still has slot 1 and now holds both.
    EXPECT_TRUE(second->tryTake(0).ok()) << "the other process's exit gave it back";
}

// What another user could do to the way to the file, were the folder
// within reach: make it first, put a link in its place, or make the file.
TEST_F(RootLockFileTest, AFolderOrFileOfAnotherUserIsRefused) {
    makeFolders(root + "/run");
    // Each stage gets the run folder as its argument, so the lock folder is lock + "/nimbal" and
    // the lock file is lock + "/nimbal/lock". The functions return void because the ASSERT macros
    // leave by a plain return.
    const struct {
        const char* what;
        void (*stage)(const std::string& lock);
        int error;
    } cases[] = {
        {"the folder made by another user",
         [](const std::string& lock) {
             makeFolders(lock + "/nimbal");
             ASSERT_EQ(::chown((lock + "/nimbal").c_str(), kNobody, kNobody), 0);
         },
         EPERM},
        {"the folder writable by others",
         [](const std::string& lock) {
             makeFolders(lock + "/nimbal");
             // Root stays the owner here, so only the mode can be the cause of the refusal.
             ASSERT_EQ(::chmod((lock + "/nimbal").c_str(), 01777), 0);
         },
         EPERM},
        {"a link in the folder's place",
         [](const std::string& lock) {
             makeFolders(lock + "/elsewhere");
             // The target is relative to the run folder and really exists, so ENOTDIR answers the
             // link itself and not a dangling path.
             ASSERT_EQ(::symlink("elsewhere", (lock + "/nimbal").c_str()), 0);
         },
         ENOTDIR},
        {"a link in the file's place",
         [](const std::string& lock) {
             makeFolders(lock + "/nimbal");
             // With the folder root's own and 0700, the refusal can only come from the link below
             // it.
             ASSERT_EQ(::chmod((lock + "/nimbal").c_str(), 0700), 0);
             ASSERT_EQ(::symlink("/etc/passwd", (lock + "/nimbal/lock").c_str()), 0);
         },
         EPERM},
        {"the file of another user",
         [](const std::string& lock) {
             makeFolders(lock + "/nimbal");
             ASSERT_EQ(::chmod((lock + "/nimbal").c_str(), 0700), 0);
             writeFile(lock + "/nimbal/lock", "");
             ASSERT_EQ(::chown((lock + "/nimbal/lock").c_str(), kNobody, kNobody), 0);
         },
         EPERM},
    };
    const std::string lock = root + "/run";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a clean start the previous case's "nimbal" would still be there, and symlink,
        // for one, would fail with EEXIST.
        removeTree(lock);
        makeFolders(lock);
        // Set outright so that the umask has no say in the parent folder's mode.
        ASSERT_EQ(::chmod(lock.c_str(), 0755), 0);
        c.stage(lock);
        const auto file = RootLockFile::open("lock");
        ASSERT_FALSE(file.ok());
        EXPECT_EQ(file.error(), c.error) << file.status().describe();
    }
}

TEST_F(RootLockFileTest, OnlyRootOpensItAndAMissingFileIsHeldByNobody) {
    EXPECT_EQ(RootLockFile::openExisting("lock").error(), ENOENT);
    EXPECT_EQ(RootLockFile::open("a/b").error(), EINVAL);
    // Run in a child because seteuid changes the whole process and would spoil the tests that
    // follow. Status 2 tells a failed switch of user from a wrong answer, which is 1.
    ForkedChild asNobody([](ForkedChild&) {
        if (::seteuid(kNobody) != 0) {
            return 2;
        }
        return RootLockFile::open("lock").error() == EPERM ? 0 : 1;
    });
    EXPECT_EQ(asNobody.finish(), 0);
    struct stat missing {};
    // Also covers the two refused calls at the top: neither may leave even the run folder behind.
    EXPECT_NE(::lstat((root + "/run").c_str(), &missing), 0) << "nothing was made for them";
}

} // namespace
} // namespace nimbal::test
