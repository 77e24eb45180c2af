// Root checks what stands at a path in a user's folder, then acts on it:
// the user swaps the last component between the two (a file for a folder or
// a link, a new folder for a file), and root's act must never reach more
// than the check allowed. The swap is made by the walk seam of
// platform/paths/safe_path.h, at the start of the walk the act makes.
#include "support/files.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_files.h>

#include "platform/paths/safe_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

// The swap the seam makes: `first` and `second` trade places once, at the
// start of walk number `atWalk` of `path` (counting from 1), or, with
// `whenFolder`, at the first walk that starts once `first` is a folder.
struct Swap {
    std::string path;
    std::string first;
    std::string second;
    int atWalk = 0;
    bool whenFolder = false;
    int walks = 0;
    bool done = false;
};
Swap swap;

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void swapAtAWalksStart(const std::string& path, const std::string& next) {
    if (!next.empty() || path != swap.path || swap.done) {
        return;
    }
    ++swap.walks;
    if (swap.whenFolder ? isFolder(swap.first) : swap.walks == swap.atWalk) {
        swap.done = ::renameat2(AT_FDCWD, swap.first.c_str(), AT_FDCWD, swap.second.c_str(),
                                RENAME_EXCHANGE) == 0;
    }
}

// One case: the call root makes on `path` (a file of the user's there
// first, with `usersFile`), and what the user swaps in for it.
struct Case {
    const char* name;
    bool (*call)(const std::string& home, uid_t user);
    const char* path;   // the path root acts on, below home
    const char* swapIn; // what takes its place, below home
    int atWalk;         // 0: once the path is a folder
    bool usersFile;
};

bool deleteFile(const std::string& home, uid_t /*user*/) {
    return utilDeleteFileIfExitsAtPath(home + "/p/x", false);
}

bool makeFolderForUser(const std::string& home, uid_t user) {
    return utilCreateDirectoryPathWithAttributes((home + "/p/new").c_str(), user, user, 0777);
}

// The user's folder p in home, holding root's items, which the user may
// move within the user's tree (root installed them there), and a link:
//   p/roots-folder   root's, 0755, with a file: root's bundle
//   p/roots-file     root's, 0644
//   p/to-roots-file  a link of the user's to base/secret (root's, 0600)
class CheckAndActTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        const std::string name = TestAccounts::name("ca");
        ASSERT_TRUE(accounts.addUser(name));
        const struct passwd* entry = ::getpwnam(name.c_str());
        ASSERT_NE(entry, nullptr);
        user = entry->pw_uid;
    }

    void TearDown() override { platform::test_seam::duringWalks(nullptr); }

    std::string layout() {
        std::string base = freshFolder("check-and-act");
        makeFolders(base + "/home/p/roots-folder");
        writeFile(base + "/home/p/roots-folder/file", "root's");
        writeFile(base + "/home/p/roots-file", "root's");
        writeFile(base + "/secret", "root's secret");
        EXPECT_EQ(::chmod((base + "/secret").c_str(), 0600), 0);
        EXPECT_EQ(::symlink((base + "/secret").c_str(), (base + "/home/p/to-roots-file").c_str()),
                  0);
        for (const char* mine : {"/home", "/home/p", "/home/p/to-roots-file"}) {
            EXPECT_EQ(::lchown((base + mine).c_str(), user, user), 0);
        }
        return base;
    }

    TestAccounts accounts;
    uid_t user = 0;
};

TEST_F(CheckAndActTest, TheActNeverReachesMoreThanTheCheckAllowed) {
    const Case cases[] = {
        {"file deletion, the file then root's folder", deleteFile, "/p/x", "/p/roots-folder", 2,
         true},
        {"file deletion, the file then the user's link to root's file", deleteFile, "/p/x",
         "/p/to-roots-file", 2, true},
        {"folder creation, the new folder then root's file", makeFolderForUser, "/p/new",
         "/p/roots-file", 0, false},
        {"folder creation, the new folder then the user's link to root's file", makeFolderForUser,
         "/p/new", "/p/to-roots-file", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = layout();
        const std::string home = base + "/home";
        if (c.usersFile) {
            writeFile(home + c.path, "the user's");
            ASSERT_EQ(::lchown((home + c.path).c_str(), user, user), 0);
        }
        struct stat rootsFile {};
        ASSERT_EQ(::lstat((home + "/p/roots-file").c_str(), &rootsFile), 0);
        swap = Swap{home + c.path, home + c.path, home + c.swapIn, c.atWalk, c.atWalk == 0};
        platform::test_seam::duringWalks(swapAtAWalksStart);

        (void)c.call(home, user);

        platform::test_seam::duringWalks(nullptr);
        ASSERT_TRUE(swap.done) << "the swap never happened";
        // Root's items, at the place of the path now or still at their own.
        const auto now = [&](const char* own) {
            return std::string(c.swapIn) == own ? home + c.path : home + own;
        };
        EXPECT_EQ(readFile(now("/p/roots-folder") + "/file"), "root's") << "root's folder emptied";
        struct stat file {};
        ASSERT_EQ(::lstat(now("/p/roots-file").c_str(), &file), 0) << "root's file is gone";
        EXPECT_EQ(file.st_ino, rootsFile.st_ino);
        EXPECT_EQ(file.st_uid, 0U) << "root's file was given away";
        EXPECT_EQ(file.st_mode, rootsFile.st_mode) << "root's file changed its mode";
        struct stat secret {};
        ASSERT_EQ(::lstat((base + "/secret").c_str(), &secret), 0);
        EXPECT_EQ(secret.st_uid, 0U);
        EXPECT_EQ(secret.st_mode & 07777, 0600U);
        EXPECT_EQ(readFile(base + "/secret"), "root's secret");
    }
}

} // namespace
} // namespace nimbal::test
