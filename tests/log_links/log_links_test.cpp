// The process log lives in a user's folder while its writer may be root. A
// symbolic link that the user plants where the log, a segment or the logs
// folder should be must never lead a root writer to a file of the link's
// choosing.
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/orv_logging_flags.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr const char* kUntouched = "the link's target\n";

std::string library() {
    return sandbox().home + "/Library";
}

std::string logsFolder() {
    return library() + "/Logs";
}

std::string logPath() {
    return logsFolder() + "/Tamis.log";
}

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The segment name that a segmentation `secondsAhead` from now would take.
std::string segmentNameIn(long secondsAhead) {
    const time_t when = ::time(nullptr) + secondsAhead;
    struct tm local {};
    ::localtime_r(&when, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%m-%d-%Y %H-%M-%S", &local);
    return logsFolder() + "/Tamis " + stamp + ".log";
}

int writeThreeRecords() {
    return runCommand({NIMBAL_LOG_WRITER, "0", "3"});
}

class LogLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        removeSets();
        removeTree(library());
        elsewhere_ = freshFolder("elsewhere");
        victim_ = elsewhere_ + "/victim";
        writeFile(victim_, kUntouched);
    }
    void TearDown() override { removeSets(); }

    static void removeSets() {
        removeSemaphoreSet(logPath(), zuda::LogTargetDefault::kLockProjectId);
        removeSemaphoreSet(sandbox().home, ORVLoggingFileOperationFlag::kProjectId);
    }

    void expectVictimUntouched() const {
        EXPECT_EQ(readFile(victim_), kUntouched);
        struct stat st {};
        ASSERT_EQ(::stat(victim_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644U) << "the target's mode changed";
    }

    std::string elsewhere_;
    std::string victim_;
};

TEST_F(LogLinksTest, LinkAtTheLogIsNotWritten) {
    // One link to an existing file, one to a file that does not exist yet.
    const std::string missing = elsewhere_ + "/created-through-the-link";
    for (const std::string& target : {victim_, missing}) {
        removeTree(library());
        makeFolders(logsFolder());
        ASSERT_EQ(::symlink(target.c_str(), logPath().c_str()), 0);

        EXPECT_EQ(writeThreeRecords(), 0);
        EXPECT_TRUE(isLink(logPath())) << target;
        expectVictimUntouched();
        EXPECT_FALSE(exists(missing));
    }
}

TEST_F(LogLinksTest, LinkAtTheSegmentNameIsNotReplaced) {
    makeFolders(logsFolder());
    writeFile(logPath(), std::string(zuda::LogTargetDefault::kSegmentThreshold, 'x'));
    ::chmod(logPath().c_str(), 0666);
    // Every name a segmentation could take for the next while is a link.
    std::vector<std::string> links;
    for (long second = 0; second < 60; ++second) {
        links.push_back(segmentNameIn(second));
        ::symlink(victim_.c_str(), links.back().c_str());
    }

    EXPECT_EQ(writeThreeRecords(), 0);
    expectVictimUntouched();
    for (const std::string& link : links) {
        EXPECT_TRUE(isLink(link)) << link;
    }
    // Unsegmented, the log keeps its content and receives the records.
    const std::string content = readFile(logPath());
    ASSERT_GT(content.size(), static_cast<std::size_t>(zuda::LogTargetDefault::kSegmentThreshold));
    EXPECT_EQ(content.front(), 'x');
    EXPECT_NE(content.find("writer 0 record 3\n"), std::string::npos);
}

// The logs folder, or the Library folder above it, replaced by a link to a
// folder elsewhere: nothing is created or written there.
class LogsFolderLinkTest : public LogLinksTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(LogsFolderLinkTest, IsNotFollowed) {
    const std::string linked = GetParam();
    if (linked == "Logs") {
        makeFolders(library());
        ASSERT_EQ(::symlink(elsewhere_.c_str(), logsFolder().c_str()), 0);
    } else {
        ASSERT_EQ(::symlink(elsewhere_.c_str(), library().c_str()), 0);
    }

    EXPECT_EQ(writeThreeRecords(), 0);
    expectVictimUntouched();
    EXPECT_FALSE(exists(elsewhere_ + "/Tamis.log"));
    EXPECT_FALSE(exists(elsewhere_ + "/Logs"));
    EXPECT_TRUE(isLink(linked == "Logs" ? logsFolder() : library()));
}

INSTANTIATE_TEST_SUITE_P(EitherFolder, LogsFolderLinkTest, ::testing::Values("Logs", "Library"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

} // namespace
} // namespace nimbal::test
