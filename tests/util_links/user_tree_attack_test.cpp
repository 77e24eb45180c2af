#include "util_backup/backup_test_support.h"

#include "support/files.h"
#include "support/swap_attack.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_links.h>

#include <fcntl.h>
#include <functional>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

using ::testing::ElementsAre;

constexpr int kRounds = 2000;
constexpr uid_t kNobody = 65534;

// Root at work in a user's tree:
//   home/        the user's; p/ the folder root works in, p-swap a link of
//                the user's to the decoy, that the user swaps p with
//   decoy/       root's, 0700: nothing the user does may change it
//   secret/      root's, 0700, with a 0644 file: what the user must not read
class UserTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        ASSERT_TRUE(accounts.addGroup(groupName));
        ASSERT_TRUE(accounts.addUser(userName, {groupName}));
        const struct passwd* entry = ::getpwnam(userName.c_str());
        ASSERT_NE(entry, nullptr);
        user = entry->pw_uid;
        group = entry->pw_gid;
        makeFolders(home + "/p");
        giveToUser(home);
        giveToUser(home + "/p");
        userLink(decoy, home + "/p-swap");
        rootOnlyFolder(decoy);
        rootOnlyFolder(secret);
        writeFile(secret + "/file", "root's secret");
        ::chmod((secret + "/file").c_str(), 0644);
    }

    void giveToUser(const std::string& path) const {
        ASSERT_EQ(::lchown(path.c_str(), user, group), 0) << path;
    }

    void userLink(const std::string& text, const std::string& at) const {
        ASSERT_EQ(::symlink(text.c_str(), at.c_str()), 0) << at;
        giveToUser(at);
    }

    static void rootOnlyFolder(const std::string& path) {
        makeFolders(path);
        ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    }

    // Runs `operation` kRounds times while the user swaps p with the link to
    // the decoy; the decoy must come out of it exactly as it went in, and the
    // operation must still have worked in the rounds that p was itself.
    void expectDecoyUntouchedWhileSwapped(const std::function<bool()>& operation) const {
        const auto before = treeManifest(decoy);
        int worked = 0;
        {
            const ExchangeLoop swapping(user, home + "/p", home + "/p-swap");
            ASSERT_TRUE(swapping.running());
            for (int round = 0; round < kRounds; ++round) {
                worked += operation() ? 1 : 0;
            }
        }
        EXPECT_EQ(treeManifest(decoy), before);
        EXPECT_GT(worked, 0);
    }

    TestAccounts accounts;
    const std::string userName = TestAccounts::name("lu");
    const std::string groupName = TestAccounts::name("lg");
    uid_t user = 0;
    gid_t group = 0;
    const std::string base = freshFolder("user-tree");
    const std::string home = base + "/home";
    const std::string decoy = base + "/decoy";
    const std::string secret = base + "/secret";
};

TEST_F(UserTreeTest, ACopyIntoASwappedParentNeverWritesOutside) {
    writeFile(decoy + "/x.txt", "root's file");
    writeFile(home + "/x.txt", "user content");
    giveToUser(home + "/x.txt");

    expectDecoyUntouchedWhileSwapped(
        [&] { return utilCopySrcFileToDstFolder(home + "/x.txt", home + "/p", false); });
}

// From the second round on, the last round's link stands at the link's
// place, so each round also moves an old item aside and deletes it, as the
// backup machinery does; the decoy holds an item of that name too.
TEST_F(UserTreeTest, ALinkMadeInASwappedParentNeverLandsOutside) {
    writeFile(decoy + "/Other", "root's file");
    writeFile(decoy + "/Foo", "root's item at the link's place");
    makeFolders(home + "/p/Foo");

    expectDecoyUntouchedWhileSwapped(
        [&] { return utilCreateSymlinkFromPathToPath("/opt/Foo", home + "/p/Foo.app"); });
}

TEST_F(UserTreeTest, AChownBelowASwappedParentNeverGivesAwayOutside) {
    for (const std::string& tree : {home + "/p/tree", decoy + "/tree"}) {
        makeFolders(tree + "/a");
        writeFile(tree + "/a/file", "");
        for (const std::string& item : {tree, tree + "/a", tree + "/a/file"}) {
            ASSERT_EQ(::lchown(item.c_str(), kNobody, kNobody), 0);
        }
    }

    expectDecoyUntouchedWhileSwapped([&] { return utilChown(home + "/p/tree"); });
}

// Root copying into the user's folder must not hand the user what the user
// could not read: not through a link the user placed, not when root is given
// the path itself.
TEST_F(UserTreeTest, ACopyIntoAUsersFolderReadsOnlyWhatTheUserMayRead) {
    rootOnlyFolder(secret + "-theirs");
    writeFile(secret + "-theirs/file", "the user's, out of their reach");
    giveToUser(secret + "-theirs/file");
    userLink(secret + "/file", home + "/toRoots");
    userLink(secret + "-theirs/file", home + "/toTheirs");
    const std::string refused[] = {home + "/toRoots", home + "/toTheirs", secret + "/file"};
    for (const std::string& source : refused) {
        SCOPED_TRACE(source);
        const LogWatch log;

        EXPECT_FALSE(utilCopySrcFileToDstFolder(source, home + "/p", false));

        EXPECT_THAT(entriesOf(home + "/p"), ElementsAre());
        EXPECT_TRUE(log.hasStartingWith("FATAL", "Error Failed to copy. Error("));
    }
    EXPECT_EQ(readFile(secret + "/file"), "root's secret") << "root is itself again";
}

// The user reaches the group's file through a supplementary group only.
TEST_F(UserTreeTest, ACopyIntoAUsersFolderReadsWhatTheUserOrTheirGroupMayRead) {
    const struct group* shared = ::getgrnam(groupName.c_str());
    ASSERT_NE(shared, nullptr);
    makeFolders(base + "/groups");
    ASSERT_EQ(::chown((base + "/groups").c_str(), 0, shared->gr_gid), 0);
    ASSERT_EQ(::chmod((base + "/groups").c_str(), 0750), 0);
    writeFile(base + "/groups/file", "for the group");
    ASSERT_EQ(::chown((base + "/groups/file").c_str(), 0, shared->gr_gid), 0);
    ASSERT_EQ(::chmod((base + "/groups/file").c_str(), 0640), 0);
    writeFile(base + "/open", "for everyone");
    writeFile(home + "/own", "the user's");
    giveToUser(home + "/own");
    ::chmod((home + "/own").c_str(), 0600);
    const std::string copied[] = {base + "/groups/file", base + "/open", home + "/own"};
    for (const std::string& source : copied) {
        SCOPED_TRACE(source);
        EXPECT_TRUE(utilCopySrcFileToDstFolder(source, home + "/p", false));
        EXPECT_EQ(readFile(home + "/p/" + source.substr(source.rfind('/') + 1)), readFile(source));
    }
}

} // namespace
} // namespace nimbal::test
