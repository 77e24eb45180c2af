// Root makes the logs folder in the console user's home, and its own
// Application Support folder in the home HOME names: a home whose path
// leads through another user's link in a folder that everybody may write
// gets nothing made through it, and a home owned by another user than the
// account's gets folders of that owner's, never root's.
#include "support/files.h"
#include "support/swap_attack.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_privileges.h>
#include <NimbalBridge/zuda_helpers.h>

#include "platform/users/user_ids.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr uid_t kNobody = 65534;

uid_t ownerOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

//   shared/      root's, 01777, as /tmp
//   rootOnly/    root's, 0700: nothing may be made in it
//   homes/       root's, 0755, with the account's folder mine/ and
//                nobody's folder theirs/
class OthersHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        makeFolders(base + "/shared");
        ASSERT_EQ(::chmod((base + "/shared").c_str(), 01777), 0);
        makeFolders(base + "/rootOnly");
        ASSERT_EQ(::chmod((base + "/rootOnly").c_str(), 0700), 0);
        makeFolders(base + "/homes/mine");
        makeFolders(base + "/homes/theirs");
        ASSERT_EQ(::chown((base + "/homes/theirs").c_str(), kNobody, kNobody), 0);
    }

    void TearDown() override {
        platform::test_seam::pretendConsoleUser(platform::effectiveUserId());
        ::setenv("HOME", sandbox().home.c_str(), 1);
    }

    void link(const std::string& target, const std::string& at, uid_t owner) const {
        ASSERT_EQ(::symlink(target.c_str(), (base + at).c_str()), 0);
        ASSERT_EQ(::lchown((base + at).c_str(), owner, owner), 0);
    }

    // A console user whose home in the password database is `home`.
    uid_t consoleUserWithHome(const std::string& suffix, const std::string& home) {
        const std::string name = TestAccounts::name(suffix);
        EXPECT_TRUE(accounts.addUser(name, {}, home));
        const auto uid = static_cast<uid_t>(TestAccounts::userId(name));
        platform::test_seam::pretendConsoleUser(uid);
        return uid;
    }

    TestAccounts accounts;
    const std::string base = freshFolder("others-home");
};

TEST_F(OthersHomeTest, AHomeThroughAnotherUsersLinkGetsNoLogsFolder) {
    link(base + "/rootOnly", "/shared/home", kNobody);
    consoleUserWithHome("lh", base + "/shared/home");
    const auto before = treeManifest(base + "/rootOnly");

    std::string logs;
    EXPECT_FALSE(zuda::getTempPath(logs));

    EXPECT_EQ(treeManifest(base + "/rootOnly"), before);
}

TEST_F(OthersHomeTest, AHomeThroughRootsOwnLinkGetsItsLogsFolder) {
    link(base + "/homes/mine", "/shared/home", 0);
    const uid_t user = consoleUserWithHome("rh", base + "/shared/home");
    ASSERT_EQ(::chown((base + "/homes/mine").c_str(), user, user), 0);

    std::string logs;
    ASSERT_TRUE(zuda::getTempPath(logs));

    EXPECT_EQ(ownerOf(base + "/homes/mine/Library/Logs"), user);
}

// The home's owner holds the home, so what root makes there is theirs; the
// account gets nothing it could not have, and root owns nothing there.
TEST_F(OthersHomeTest, AHomeOwnedByAnotherUserGetsFoldersOfThatOwner) {
    consoleUserWithHome("oh", base + "/homes/theirs");

    std::string logs;
    ASSERT_TRUE(zuda::getTempPath(logs));

    EXPECT_EQ(logs, base + "/homes/theirs/Library/Logs");
    EXPECT_EQ(ownerOf(base + "/homes/theirs/Library"), kNobody);
    EXPECT_EQ(ownerOf(base + "/homes/theirs/Library/Logs"), kNobody);
}

TEST_F(OthersHomeTest, AHomeThroughAnotherUsersLinkGetsNoApplicationSupport) {
    link(base + "/rootOnly", "/shared/home", kNobody);
    ::setenv("HOME", (base + "/shared/home").c_str(), 1);
    const auto before = treeManifest(base + "/rootOnly");

    std::string folder;
    EXPECT_FALSE(utilGetUserAppDataFolder(folder));

    EXPECT_EQ(treeManifest(base + "/rootOnly"), before);
}

} // namespace
} // namespace nimbal::test
