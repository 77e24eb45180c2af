/*
 * Checks that file operations run as root leave root's own folder alone when a user replaces the
 * folder being worked in with a link to it. The fixture builds the user's tree and the decoy, and
 * keeps a descriptor on the real folder. The parameterized test runs each entry of kOperations
 * repeatedly against an ExchangeLoop, preparing through the descriptor but acting through the
 * path, then compares the decoy's manifest with the one taken before. A second test uses the links
 * without a race and checks which are followed and what is logged.
 */
#include "util_backup/backup_test_support.h"

#include "support/files.h"
#include "support/swap_attack.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include "platform/base/unique_fd.h"

#include <NimbalBridge/util_backup.h>
#include <NimbalBridge/util_files.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

using platform::UniqueFd;

// An exchange may land at any step of an operation, so many repetitions are needed to give the
// harmful moments a chance to occur.
constexpr int kRounds = 2000;

void writeAt(int folder, const char* name, const char* content) {
    // O_NOFOLLOW makes the open fail if the name is a link, and a failed open writes nothing.
    // Errors are not reported, as a preparation may meet whatever the last round left.
    const UniqueFd file(
        ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file) {
        (void)::write(file.get(), content, std::strlen(content));
    }
}

// A folder holding one file, made (again) in the folder `at` opens.
void folderWithFile(int at, const char* name) {
    (void)::mkdirat(at, name, 0755);
    // The mkdirat above may find the folder still there from an earlier round; opening it by name
    // covers both cases.
    const UniqueFd folder(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) {
        // The file holds its folder's name, so after a rename its content tells which folder it
        // came from.
        writeAt(folder.get(), "file", name);
    }
}

// What one root operation needs in the folder it works in (made through a
// descriptor, so never through the swapped name), and the operation on paths
// in that folder.
struct Operation {
    const char* name;
    // Runs again before every round, so it must cope with leftovers of an operation that
    // succeeded, failed or stopped halfway.
    void (*prepare)(int folder);
    // Results are dropped in these functions because during the race both success and refusal are
    // acceptable.
    void (*act)(const std::string& folder, uid_t user);
};

// OnlyTheUsersLinkToRootsFolderIsRefused takes Restore as kOperations[1], so that entry must stay
// second.
const Operation kOperations[] = {
    {"Backup", [](int at) { folderWithFile(at, "item"); },
     [](const std::string& p, uid_t) {
         std::string backup;
         (void)utilBackupFolderIfExits(p + "/item", backup, false);
     }},
    {"Restore",
     [](int at) {
         folderWithFile(at, "from");
         folderWithFile(at, "to");
     },
     [](const std::string& p, uid_t) { (void)utilRestoreFolder(p + "/from", p + "/to"); }},
    {"RenameWithReplace",
     [](int at) {
         folderWithFile(at, "old");
         folderWithFile(at, "new");
     },
     [](const std::string& p, uid_t) { (void)util_renameFolderToFolder(p + "/old", p + "/new"); }},
    {"RenamePath", [](int at) { writeAt(at, "moved", "moved"); },
     [](const std::string& p, uid_t) { (void)utilRenamePathToPath(p + "/moved", p + "/renamed"); }},
    {"DeleteFolder",
     [](int at) {
         folderWithFile(at, "tree");
         (void)::mkdirat(at, "tree/sub", 0755);
     },
     [](const std::string& p, uid_t) { (void)utilDeleteFolder(p + "/tree", false, false); }},
    {"DeleteFile", [](int at) { writeAt(at, "file", "file"); },
     [](const std::string& p, uid_t) { (void)utilDeleteFileIfExitsAtPath(p + "/file", false); }},
    {"DeleteFolderIfEmpty", [](int at) { (void)::mkdirat(at, "empty", 0755); },
     [](const std::string& p, uid_t) { (void)utilDeleteFolderIfEmpty(p + "/empty"); }},
    {"CreateFolderPath",
     [](int at) {
         (void)::unlinkat(at, "made/sub", AT_REMOVEDIR);
         (void)::unlinkat(at, "made", AT_REMOVEDIR);
     },
     [](const std::string& p, uid_t) {
         // The preparation removes both levels, the inner first because AT_REMOVEDIR takes only
         // empty folders. The decoy therefore has no "made", and one created there would show up
         // as new.
         std::string path = p + "/made/sub";
         (void)utilCreateDirectoryPath(path, false);
     }},
    {"CreateFolderWithOwner", [](int at) { (void)::mkdirat(at, "shared", 0755); },
     [](const std::string& p, uid_t user) {
         (void)utilCreateDirectoryPathWithAttributes((p + "/shared").c_str(), user, user, 0777);
     }},
    {"CreateFile", [](int at) { writeAt(at, "written", "old"); },
     [](const std::string& p, uid_t) { (void)utilCreateFileWithData("new", 3, p + "/written"); }},
};

void PrintTo(const Operation& operation, std::ostream* out) {
    *out << operation.name;
}

// The first pass finds lost and altered paths, the second finds added ones. From {a:1, b:2} to
// {b:3, c:4} it reports a gone, b changed and c new. Equal maps give an empty text.
std::string differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
    std::string text;
    for (const auto& [path, facts] : before) {
        const auto found = after.find(path);
        if (found == after.end()) {
            text += "  gone: " + path + "\n";
        } else if (found->second != facts) {
            text += "  changed: " + path + "\n";
        }
    }
    for (const auto& [path, facts] : after) {
        if (before.count(path) == 0) {
            text += "  new: " + path + "\n";
        }
    }
    return text;
}

// A user's tree with the folder `p` that root works in, and beside it the
// user's link `p-swap` to a folder of root's (0700) holding the same names:
//   user/p, user/p-swap -> decoy    the user's
//   decoy/                          root's; must come out unchanged
class UserTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        ASSERT_TRUE(accounts.addUser(TestAccounts::name("swap")));
        user = static_cast<uid_t>(TestAccounts::userId(TestAccounts::name("swap")));
        makeFolders(p);
        makeFolders(decoy);
        // The user must be able to pass through the base folder to reach their own tree.
        ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
        // Closed to the user, so a change found in the decoy cannot be their own doing.
        ASSERT_EQ(::chmod(decoy.c_str(), 0700), 0);
        // Exchanging `p` and `p-swap` needs write permission in the folder that holds both names.
        ASSERT_EQ(::lchown((base + "/user").c_str(), user, user), 0);
        ASSERT_EQ(::lchown(p.c_str(), user, user), 0);
        ASSERT_EQ(::symlink(decoy.c_str(), swap.c_str()), 0);
        // lchown changes the link itself; chown would follow it and give the decoy to the user.
        ASSERT_EQ(::lchown(swap.c_str(), user, user), 0);
        // Opened before any exchange, so it keeps referring to the real folder whatever the name
        // `p` leads to later.
        realP.reset(::open(p.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(realP);
        const UniqueFd decoyFd(::open(decoy.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(decoyFd);
        // Gives a misdirected operation something to act on in the decoy; with the names absent it
        // could fail harmlessly and hide the mistake.
        for (const Operation& operation : kOperations) {
            operation.prepare(decoyFd.get());
        }
        // A name of the form backups get, which none of the preparations makes.
        folderWithFile(decoyFd.get(), "item_bkp1");
    }

    TestAccounts accounts;
    uid_t user = 0;
    // Members are initialized in the order of declaration, so the base must stay ahead of the
    // paths built from it.
    const std::string base = freshFolder("parent-swap");
    const std::string p = base + "/user/p";
    const std::string swap = base + "/user/p-swap";
    const std::string decoy = base + "/decoy";
    UniqueFd realP;
};

class ParentSwapTest : public UserTreeTest, public ::testing::WithParamInterface<Operation> {};

// The user swaps `p` for the link while root works in it: whatever each
// operation answers, nothing of root's outside the user's tree changes.
TEST_P(ParentSwapTest, RootNeverActsOnTheFolderALinkSwappedInLeadsTo) {
    const Operation& operation = GetParam();
    // Taken after SetUp has filled the decoy and before the exchanges begin.
    const auto before = treeManifest(decoy);
    {
        const ExchangeLoop loop(user, p, swap);
        // Without a running exchange the rounds would pass without testing anything.
        ASSERT_TRUE(loop.running());
        for (int round = 0; round < kRounds; ++round) {
            operation.prepare(realP.get());
            // Goes by path, so it may meet the real folder or the link, even changing between two
            // steps of the same operation.
            operation.act(p, user);
        }
    }
    // The block above has ended the loop's lifetime by now.
    const auto after = treeManifest(decoy);
    EXPECT_TRUE(before == after) << operation.name << " changed the decoy:\n"
                                 << differences(before, after);
}

INSTANTIATE_TEST_SUITE_P(RootOperations, ParentSwapTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& param) {
                             return std::string(param.param.name);
                         });

// Without a race: the user's link to root's folder stops the walk, and the
// call fails with its usual line and the reason; a link of root's, and the
// user's link to their own folder, are followed as ever.
TEST_F(UserTreeTest, OnlyTheUsersLinkToRootsFolderIsRefused) {
    const std::string rootsLink = base + "/roots-link";
    const std::string ownLink = base + "/user/own-link";
    ASSERT_EQ(::symlink(p.c_str(), rootsLink.c_str()), 0);
    // A relative target is resolved from the link's own folder, so this leads to `user/p`.
    ASSERT_EQ(::symlink("p", ownLink.c_str()), 0);
    ASSERT_EQ(::lchown(ownLink.c_str(), user, user), 0);
    const auto before = treeManifest(decoy);
    for (const std::string& folder : {rootsLink, ownLink}) {
        // The restore uses up "from", so the second link needs both folders made again.
        kOperations[1].prepare(realP.get());
        EXPECT_TRUE(utilRestoreFolder(folder + "/from", folder + "/to")) << folder;
        // Read through `p` and not the link, which shows that the restore reached the real folder
        // and replaced "to".
        EXPECT_EQ(readFile(p + "/to/file"), "from") << folder;
    }
    // Made after the successful restores, so their lines are not among those searched.
    const LogWatch log;
    // Both names exist in the decoy, so a missing folder cannot be the cause of the failure.
    EXPECT_FALSE(utilRestoreFolder(swap + "/from", swap + "/to"));
    EXPECT_TRUE(log.has("FATAL", "Failed to rename Error code (" + std::to_string(ENOLINK) + ":" +
                                     std::strerror(ENOLINK) + ") the directory from " + swap +
                                     "/from to " + swap + "/to."))
        << log.newText();
    // Deletion is refused for the same reason, but its line is logged at INFO and not FATAL.
    EXPECT_FALSE(utilDeleteFolder(swap + "/to", false, false));
    EXPECT_TRUE(log.has("INFO", "NOTE Could not remove existing backup path. Error " + swap +
                                    "/to: " + std::strerror(ENOLINK) + "."))
        << log.newText();
    EXPECT_TRUE(before == treeManifest(decoy));
}

} // namespace
} // namespace nimbal::test
