// Whatever someone else leaves at the log's name in place of a log file: a
// writer neither hangs on it nor writes through it.
#include "forked_run.h"
#include "log_test_support.h"
#include "support/files.h"
#include "support/swap_attack.h"
#include "support/test_environment.h"

#include <NimbalBridge/zuda_log_target_default.h>

#include "platform/base/unique_fd.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr const char* kVictimText = "the link's target\n";
constexpr off_t kThreshold = zuda::LogTargetDefault::kSegmentThreshold;
// A segmentation happens in the rounds where the swapping has the log at
// its name when the size is checked and when the log is opened; about every
// other one then finds the link there when it empties the log.
constexpr int kSegmentations = 40;
constexpr int kMostRounds = 5000;

class PlantedLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = freshFolder("planted");
        log = folder + "/Tamis.log";
    }

    // A writer of its own in a child, so that one that hangs is killed at the
    // deadline instead of holding up the suite: registration (which opens
    // the log and checks its size) and one record.
    int writeOneRecord() const {
        return runForked(
            [this] {
                const RegisteredTarget target(folder);
                target.log(zuda::LEVEL_INFO, "must not arrive");
                return 0;
            },
            30);
    }

    std::string folder;
    std::string log;
};

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(PlantedLogTest, LinkAtTheLogIsNeitherFollowedNorReplaced) {
    // A folder of the test's own user is enough: the link's target is a file
    // the writer could write, and one that does not exist yet.
    const std::string elsewhere = freshFolder("elsewhere");
    const std::string victim = elsewhere + "/victim";
    const std::string missing = elsewhere + "/created-through-the-link";
    writeFile(victim, kVictimText);
    for (const std::string& target : {victim, missing}) {
        SCOPED_TRACE(target);
        ::unlink(log.c_str());
        ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);

        EXPECT_EQ(writeOneRecord(), 0);
        EXPECT_TRUE(isLink(log));
        EXPECT_EQ(readFile(victim), kVictimText);
        EXPECT_FALSE(exists(missing));
    }
}

TEST_F(PlantedLogTest, FifoWithoutAReaderDoesNotHoldUpTheWriter) {
    ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
    const int status = writeOneRecord();
    EXPECT_EQ(status, 0) << (status == -1 ? "the writer hung" : "the writer failed");
}

TEST_F(PlantedLogTest, FifoWithAReaderGetsNoRecord) {
    ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
    const platform::UniqueFd reader(::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());

    ASSERT_EQ(writeOneRecord(), 0);
    char byte = 0;
    EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "a record went into the FIFO";
}

TEST_F(PlantedLogTest, FolderAtTheLogIsLeftAlone) {
    makeFolders(log);

    EXPECT_EQ(writeOneRecord(), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(log.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_nlink, 2U) << "something was made inside";
}

// Removes the segments that a segmentation left in `folder`, so that the
// next one finds its name free within the same second; whether there were
// any.
bool removeSegments(const std::string& folder) {
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("Tamis ", 0) == 0) {
            any = ::unlink(entry.path().c_str()) == 0 || any;
        }
    }
    return any;
}

TEST_F(PlantedLogTest, LinkSwappedInDuringASegmentationIsNotEmptied) {
    // The log's name and a link to a file elsewhere trade places as fast as
    // they can while the log is segmented, again and again.
    const std::string victim = freshFolder("elsewhere") + "/victim";
    writeFile(victim, kVictimText);
    const std::string swap = folder + "/swap";
    ASSERT_EQ(::symlink(victim.c_str(), swap.c_str()), 0);
    writeFile(log, "");
    const platform::UniqueFd realLog(::open(log.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_TRUE(realLog.valid());
    const RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());

    int segmentations = 0;
    {
        const ExchangeLoop attack(::geteuid(), log, swap);
        ASSERT_TRUE(attack.running());
        for (int round = 0; round < kMostRounds && segmentations < kSegmentations &&
                            readFile(victim) == kVictimText;
             ++round) {
            ASSERT_EQ(::ftruncate(realLog.get(), kThreshold), 0);
            (void)target->SegmentLogFile();
            segmentations += removeSegments(folder) ? 1 : 0;
        }
    }
    EXPECT_EQ(readFile(victim), kVictimText)
        << "emptied through the link after " << segmentations << " segmentations";
    EXPECT_GT(segmentations, 0) << "the swapping left no time to segment";
}

} // namespace
} // namespace nimbal::test
