#include "support/files.h"
#include "support/swap_attack.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include <NimbalBridge/zuda_log_target_default.h>

#include "platform/base/unique_fd.h"
#include "platform/files/folder_listing.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nimbal::test {
namespace {

constexpr int kRounds = 2000;
constexpr off_t kThreshold = zuda::LogTargetDefault::kSegmentThreshold;

// A user's home whose Library/Logs the user swaps, as fast as it can, with a
// link of theirs to a folder of root's, while root writes the log there:
//   home/Library/Logs        the user's, with the user's Tamis.log
//   home/Library/Logs-swap   the user's link to decoy/
//   decoy/                   root's, 0700, with a Tamis.log of its own
class LogFolderRaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        ASSERT_TRUE(accounts.addUser(TestAccounts::name("log")));
        user = static_cast<uid_t>(TestAccounts::userId(TestAccounts::name("log")));
        home = freshFolder("race-home");
        logs = home + "/Library/Logs";
        makeFolders(logs);
        for (const std::string& mine : {home, home + "/Library", logs}) {
            ASSERT_EQ(::chown(mine.c_str(), user, user), 0);
        }
        ASSERT_EQ(::chmod(logs.c_str(), 0700), 0);
        decoy = freshFolder("decoy");
        writeFile(decoy + "/Tamis.log", "root's own log, to be kept\n");
        ASSERT_EQ(::chmod(decoy.c_str(), 0700), 0);
        const std::string swap = home + "/Library/Logs-swap";
        ASSERT_EQ(::symlink(decoy.c_str(), swap.c_str()), 0);
        ASSERT_EQ(::lchown(swap.c_str(), user, user), 0);
        // The test's own way into the user's folder wherever its name is.
        realLogs.reset(::open(logs.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        ASSERT_TRUE(realLogs.valid());
        ::setenv("HOME", home.c_str(), 1);
    }

    void TearDown() override { ::setenv("HOME", sandbox().home.c_str(), 1); }

    // The user's log, made (or cut) to `size` bytes without writing them.
    void userLogOfSize(off_t size) const {
        const platform::UniqueFd log(::openat(realLogs.get(), "Tamis.log",
                                              O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
        ASSERT_TRUE(log.valid());
        ASSERT_EQ(::fchown(log.get(), user, user), 0);
        ASSERT_EQ(::ftruncate(log.get(), size), 0);
    }

    // Removes the segments root made in the user's folder; true when there
    // were any.
    bool removeSegments() const {
        std::vector<std::string> names;
        (void)platform::folderEntryNames(realLogs.get(), names);
        bool any = false;
        for (const std::string& name : names) {
            if (name != "Tamis.log") {
                any = ::unlinkat(realLogs.get(), name.c_str(), 0) == 0 || any;
            }
        }
        return any;
    }

    // One record as a root process of the library writes it: a target made
    // anew, so the logs folder is looked up again, registered (which checks
    // the size and segments), one line, unregistered.
    static void rootWritesOneRecord() {
        zuda::LogTargetDefault target("race");
        if (!target.setLogFile("Tamis.log", "") || !target.onRegisterTarget()) {
            return;
        }
        (void)target.writeLog(zuda::LEVEL_INFO, "731", "RXL", "Installer", "Bridge", "", "",
                              "a record", nullptr, 0);
        (void)target.onUnregisterTarget();
    }

    TestAccounts accounts;
    uid_t user = 0;
    std::string home;
    std::string logs;
    std::string decoy;
    platform::UniqueFd realLogs;
};

TEST_F(LogFolderRaceTest, RecordsNeverReachTheFolderSwappedIn) {
    const auto before = treeManifest(decoy);
    userLogOfSize(0);
    {
        const ExchangeLoop attack(user, logs, home + "/Library/Logs-swap");
        ASSERT_TRUE(attack.running());
        for (int round = 0; round < kRounds; ++round) {
            rootWritesOneRecord();
        }
    }
    EXPECT_EQ(treeManifest(decoy), before);
    struct stat log {};
    ASSERT_EQ(::fstatat(realLogs.get(), "Tamis.log", &log, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_GT(log.st_size, 0) << "some rounds wrote into the user's log";
}

TEST_F(LogFolderRaceTest, SegmentingABigLogNeverReachesTheFolderSwappedIn) {
    const auto before = treeManifest(decoy);
    int segmented = 0;
    {
        const ExchangeLoop attack(user, logs, home + "/Library/Logs-swap");
        ASSERT_TRUE(attack.running());
        for (int round = 0; round < kRounds; ++round) {
            userLogOfSize(kThreshold);
            rootWritesOneRecord();
            segmented += removeSegments() ? 1 : 0;
        }
    }
    EXPECT_EQ(treeManifest(decoy), before);
    EXPECT_GT(segmented, 0) << "some rounds segmented the user's log";
}

TEST_F(LogFolderRaceTest, RootCreatesTheLogInTheUsersFolderAsTheUser) {
    rootWritesOneRecord();
    struct stat log {};
    ASSERT_EQ(::fstatat(realLogs.get(), "Tamis.log", &log, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_EQ(log.st_uid, user);
    EXPECT_EQ(log.st_mode & 07777, 0666U) << "every user's processes can still write it";
    EXPECT_NE(readFile(logs + "/Tamis.log").find("a record"), std::string::npos);
    EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0) << "the thread is root again";
    EXPECT_EQ(::setfsgid(static_cast<gid_t>(-1)), 0);
}

// A file of root's that the user got into their folder under the log's name
// (a hard link, where the system lets users link files they cannot write)
// is reached with the user's rights: root neither writes it, nor copies it
// into a segment the user could read, nor empties it.
TEST_F(LogFolderRaceTest, RootsFileLinkedInAsTheLogIsNotWrittenCopiedOrEmptied) {
    for (const off_t size : {off_t{0}, kThreshold}) {
        SCOPED_TRACE(size);
        const std::string secret = decoy + "/secret";
        writeFile(secret, "root's secret\n");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        if (size > 0) {
            ASSERT_EQ(::truncate(secret.c_str(), size), 0);
        }
        (void)::unlinkat(realLogs.get(), "Tamis.log", 0);
        ASSERT_EQ(::linkat(AT_FDCWD, secret.c_str(), realLogs.get(), "Tamis.log", 0), 0);
        const auto before = treeManifest(decoy);

        rootWritesOneRecord();

        EXPECT_EQ(treeManifest(decoy), before);
        EXPECT_FALSE(removeSegments()) << "no copy of root's file for the user";
    }
}

} // namespace
} // namespace nimbal::test
