// The hidden names of the segment protocol (".Tamis.log.segment-<from>-XXXXXX",
// logging/files/log_rotation.h) planted by someone who may write the logs folder,
// while root segments the log there: in a user's folder (root works with
// the user's rights) and in a folder of root's that everybody may write (root
// works as root). Whatever is planted, root's writer must not empty, copy or
// delete anything but the log, its segments and the hidden names: not a file
// of root's, not another file of the planter's.
#include "log_writing/log_test_support.h"
#include "support/files.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include <NimbalBridge/zuda_log_target_default.h>

#include "platform/files/folder_listing.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nimbal::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr off_t kThreshold = zuda::LogTargetDefault::kSegmentThreshold;
constexpr const char* kHidden = "/.Tamis.log.segment-0-AbCdEf";
constexpr const char* kSecret = "root's secret\n";
constexpr const char* kKept = "the planter's own file\n";

struct Plant {
    const char* name;
    // Makes the hidden name in `logs`; `keep` is another file of the
    // planter's, `secret` a file of root's, 0600.
    std::function<void(const std::string& logs, const std::string& keep, const std::string& secret,
                       uid_t planter)>
        make;
};

void own(const std::string& path, uid_t owner) {
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

const Plant kPlants[] = {
    {"a copy cut short: one link, the planter's",
     [](const std::string& logs, const std::string&, const std::string&, uid_t planter) {
         writeFile(logs + kHidden, std::string(64, '\0'));
         own(logs + kHidden, planter);
     }},
    {"a second link to another file of the planter's",
     [](const std::string& logs, const std::string& keep, const std::string&, uid_t) {
         ASSERT_EQ(::link(keep.c_str(), (logs + kHidden).c_str()), 0);
     }},
    {"a second link to a file of the planter's with the log's first bytes",
     [](const std::string& logs, const std::string& keep, const std::string&, uid_t) {
         // The log is all zeros: these are its first bytes.
         writeFile(keep, std::string(4096, '\0'));
         ASSERT_EQ(::link(keep.c_str(), (logs + kHidden).c_str()), 0);
     }},
    // What a user can make only where fs.protected_hardlinks is off; the test
    // makes it as root.
    {"a second link to a file of root's",
     [](const std::string& logs, const std::string&, const std::string& secret, uid_t) {
         ASSERT_EQ(::link(secret.c_str(), (logs + kHidden).c_str()), 0);
     }},
    {"a symbolic link to a file of root's",
     [](const std::string& logs, const std::string&, const std::string& secret, uid_t planter) {
         ASSERT_EQ(::symlink(secret.c_str(), (logs + kHidden).c_str()), 0);
         own(logs + kHidden, planter);
     }},
};

struct Place {
    const char* name;
    bool usersFolder; // the user's 0700 folder; else root's 01777 folder
};

const Place kPlaces[] = {{"the user's logs folder", true},
                         {"root's folder that everybody may write", false}};

class HiddenSegmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        ASSERT_TRUE(accounts.addUser(TestAccounts::name("hs")));
        user = static_cast<uid_t>(TestAccounts::userId(TestAccounts::name("hs")));
    }

    TestAccounts accounts;
    uid_t user = 0;
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST_F(HiddenSegmentTest, PlantedHiddenNamesNeverTurnTheWriterAgainstOtherFiles) {
    for (const Place& place : kPlaces) {
        for (const Plant& plant : kPlants) {
            SCOPED_TRACE(std::string(plant.name) + " in " + place.name);
            const std::string base = freshFolder("hidden-segment");
            const std::string logs = base + "/logs";
            const std::string secret = base + "/secret";
            const std::string keep = logs + "/keep";
            const uid_t planter = place.usersFolder ? user : kNobody;
            makeFolders(logs);
            ASSERT_EQ(::chmod(logs.c_str(), place.usersFolder ? 0700 : 01777), 0);
            if (place.usersFolder) {
                own(logs, user);
            }
            writeFile(secret, kSecret);
            ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
            writeFile(keep, kKept);
            own(keep, planter);
            // The log, at the threshold, the folder owner's.
            writeFile(logs + "/Tamis.log", "");
            ASSERT_EQ(::truncate((logs + "/Tamis.log").c_str(), kThreshold), 0);
            ASSERT_EQ(::chmod((logs + "/Tamis.log").c_str(), 0666), 0);
            own(logs + "/Tamis.log", place.usersFolder ? user : 0);
            plant.make(logs, keep, secret, planter);
            const std::string keptNow = readFile(keep);
            struct stat secretBefore {};
            ASSERT_EQ(::stat(secret.c_str(), &secretBefore), 0);
            {
                const RegisteredTarget target(logs);
                ASSERT_TRUE(target.registered());
                (void)target->SegmentLogFile();
            }

            struct stat log {};
            ASSERT_EQ(::lstat((logs + "/Tamis.log").c_str(), &log), 0);
            EXPECT_LT(log.st_size, kThreshold) << "the log was not segmented";
            struct stat secretAfter {};
            ASSERT_EQ(::stat(secret.c_str(), &secretAfter), 0) << "root's file is gone";
            EXPECT_TRUE(sameFile(secretAfter, secretBefore));
            EXPECT_EQ(secretAfter.st_uid, 0U);
            EXPECT_EQ(secretAfter.st_mode & 07777, 0600U);
            EXPECT_EQ(readFile(secret), kSecret);
            EXPECT_EQ(readFile(keep), keptNow) << "the planter's other file was changed";
            // No name root made holds root's file or its bytes.
            std::vector<std::string> names;
            const platform::UniqueFd folder(::open(logs.c_str(), O_RDONLY | O_DIRECTORY));
            ASSERT_TRUE(platform::folderEntryNames(folder.get(), names).ok());
            for (const std::string& name : names) {
                std::string item = logs;
                item += '/';
                item += name;
                struct stat entry {};
                ASSERT_EQ(::lstat(item.c_str(), &entry), 0);
                if (S_ISREG(entry.st_mode) && !sameFile(entry, secretBefore)) {
                    EXPECT_EQ(readFile(item).find(kSecret), std::string::npos) << name;
                }
            }
        }
    }
}

} // namespace
} // namespace nimbal::test
