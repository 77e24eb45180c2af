#include "forked_run.h"
#include "log_test_support.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/zuda_helpers.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include "logging/writing/clock.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/resource.h>
#include <thread>

namespace {

using nimbal::test::messagesIn;
using nimbal::test::readFile;
using nimbal::test::RegisteredTarget;
using nimbal::test::writeFile;

constexpr std::size_t kThreshold = 10485760;

// Moves the framework's clock forward for one test and back afterwards.
class ClockShift {
public:
    ClockShift() = default;
    ClockShift(const ClockShift&) = delete;
    ClockShift& operator=(const ClockShift&) = delete;
    ~ClockShift() { zuda::detail::test_seam::shiftClock(-total); }
    void forward(std::int64_t seconds) {
        zuda::detail::test_seam::shiftClock(seconds);
        total += seconds;
    }

private:
    std::int64_t total = 0;
};

// Content of `size` bytes that shows where each byte came from.
std::string oldContent(std::size_t size, char salt) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>(salt + i % 23);
    }
    return content;
}

// The segments beside the log: "Tamis MM-DD-YYYY HH-MM-SS.log".
std::vector<std::string> segmentsIn(const std::string& folder) {
    static const std::regex kSegment(R"(Tamis \d\d-\d\d-\d{4} \d\d-\d\d-\d\d\.log)");
    std::vector<std::string> segments;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, kSegment)) {
            segments.push_back(entry.path().string());
        }
    }
    std::sort(segments.begin(), segments.end());
    return segments;
}

// The time-stamped name of `path` for a given second of the framework clock.
std::string stampedName(const std::string& folder, std::int32_t seconds) {
    const time_t at = seconds;
    struct tm local {};
    ::localtime_r(&at, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%m-%d-%Y %H-%M-%S", &local);
    return folder + "/Tamis " + stamp + ".log";
}

// Waits until a new second of the framework clock has just begun, so that
// what follows runs within one second.
void startOfASecond() {
    const std::int32_t now = zuda::detail::wallClockSeconds();
    while (zuda::detail::wallClockSeconds() == now) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class RotationTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = nimbal::test::freshFolder("rotation");
        log = folder + "/Tamis.log";
    }
    std::string folder;
    std::string log;
};

TEST_F(RotationTest, FileOneByteBelowTheThresholdIsKept) {
    const std::string content = oldContent(kThreshold - 1, 'a');
    writeFile(log, content);
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    EXPECT_TRUE(target->SegmentLogFile());
    EXPECT_TRUE(segmentsIn(folder).empty());
    EXPECT_EQ(std::filesystem::file_size(log), kThreshold - 1);
}

TEST_F(RotationTest, FileAtTheThresholdIsSegmentedAtRegistration) {
    const std::string content = oldContent(kThreshold, 'a');
    writeFile(log, content);
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    const auto segments = segmentsIn(folder);
    ASSERT_EQ(segments.size(), 1U);
    EXPECT_TRUE(readFile(segments[0]) == content) << "the segment holds the old bytes";
    EXPECT_EQ(readFile(log), "");
    target.log(zuda::LEVEL_INFO, "after");
    EXPECT_EQ(messagesIn(log), std::vector<std::string>{"after"});
}

TEST_F(RotationTest, SegmentIsNamedWithTheLocalTimeOfTheMoment) {
    std::string path = log;
    const std::int32_t before = zuda::detail::wallClockSeconds();
    EXPECT_TRUE(zuda::appendTimeStampToFile(path));
    const std::int32_t after = zuda::detail::wallClockSeconds();
    EXPECT_TRUE(path == stampedName(folder, before) || path == stampedName(folder, after)) << path;
}

TEST_F(RotationTest, HourlyCheckRunsOnTheFirstWriteAfterAnHourOfLogging) {
    ClockShift clock;
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    const std::string content = oldContent(kThreshold, 'k');
    writeFile(log, content);
    target.log(zuda::LEVEL_INFO, "first");
    clock.forward(3600);
    target.log(zuda::LEVEL_INFO, "an hour later");
    EXPECT_TRUE(segmentsIn(folder).empty()) << "the check compares the previous line's time";
    target.log(zuda::LEVEL_INFO, "checked before this one");
    const auto segments = segmentsIn(folder);
    ASSERT_EQ(segments.size(), 1U);
    EXPECT_EQ(messagesIn(log), std::vector<std::string>{"checked before this one"});
    const std::string segment = readFile(segments[0]);
    EXPECT_EQ(segment.compare(0, content.size(), content), 0);
    EXPECT_EQ(messagesIn(segments[0]).back(), "an hour later");

    // The check succeeded, so the next one is an hour away again.
    writeFile(log, oldContent(kThreshold, 'q'));
    target.log(zuda::LEVEL_INFO, "no check yet");
    EXPECT_EQ(segmentsIn(folder).size(), 1U);
    EXPECT_GT(std::filesystem::file_size(log), kThreshold);
}

// The hourly check follows the writer's own clock, not the stamps that
// callers hand in: a single record stamped past the 2038 wrap (which its
// 32-bit second count, compared across the wrap, would put 15 years after
// the last check) neither segments a full log at once nor holds the check
// back afterwards.
TEST_F(RotationTest, RecordStampedPast2038DoesNotSegmentAFullLog) {
    ClockShift clock;
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    const std::string content = oldContent(kThreshold, 'w');
    writeFile(log, content);
    constexpr std::uint64_t kYear2040 = 2208988800000ULL;
    target.log(zuda::LEVEL_INFO, "from the future", kYear2040);
    target.log(zuda::LEVEL_INFO, "next");
    EXPECT_TRUE(segmentsIn(folder).empty());
    const std::string kept = readFile(log);
    EXPECT_EQ(kept.compare(0, content.size(), content), 0) << "the log keeps its records";
    EXPECT_EQ(messagesIn(log).back(), "next");

    // An hour of the writer's clock later, the check runs as ever.
    clock.forward(3600);
    target.log(zuda::LEVEL_INFO, "an hour later");
    target.log(zuda::LEVEL_INFO, "checked before this one");
    const auto segments = segmentsIn(folder);
    ASSERT_EQ(segments.size(), 1U);
    EXPECT_EQ(messagesIn(log), std::vector<std::string>{"checked before this one"});
}

// A writer whose clock passes 2038-01-19 03:14:08 UTC, where the check's
// 32-bit second counts wrap, keeps segmenting a full log within the hour as
// before the wrap; and a clock set back starts the hour anew.
TEST_F(RotationTest, HourlyCheckKeepsSegmentingAcrossThe2038Wrap) {
    ClockShift clock;
    constexpr std::int64_t kWrap = 2147483648LL;
    // Two and a half hours before the wrap.
    clock.forward(kWrap - 9000 - static_cast<std::int64_t>(std::time(nullptr)));
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    std::size_t expected = 0;
    for (int hour = 1; hour <= 5; ++hour) {
        SCOPED_TRACE("hour " + std::to_string(hour) + " (the wrap falls in hour 3)");
        writeFile(log, oldContent(kThreshold, static_cast<char>('a' + hour)));
        target.log(zuda::LEVEL_INFO, "first");
        clock.forward(3600);
        target.log(zuda::LEVEL_INFO, "an hour later");
        target.log(zuda::LEVEL_INFO, "checked before this one");
        ASSERT_EQ(segmentsIn(folder).size(), ++expected);
        EXPECT_EQ(messagesIn(log), std::vector<std::string>{"checked before this one"});
    }

    // Set back a day: the next hour counts from there.
    clock.forward(-86400);
    writeFile(log, oldContent(kThreshold, 'z'));
    target.log(zuda::LEVEL_INFO, "a day back");
    clock.forward(3600);
    target.log(zuda::LEVEL_INFO, "an hour after that");
    target.log(zuda::LEVEL_INFO, "checked again");
    EXPECT_EQ(segmentsIn(folder).size(), expected + 1);
    EXPECT_EQ(messagesIn(log), std::vector<std::string>{"checked again"});
}

TEST_F(RotationTest, FailingSizeQueryRetriesBeforeEveryWriteAndLosesNothing) {
    ClockShift clock;
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    target.log(zuda::LEVEL_INFO, "r1");
    clock.forward(3600);
    target.log(zuda::LEVEL_INFO, "r2");
    // Nothing to size at the log's path: the open stream keeps writing into
    // the moved file, and every write asks again.
    const std::string moved = folder + "/moved.log";
    ASSERT_TRUE(zuda::renamePathToPath(log, moved));
    EXPECT_FALSE(target->SegmentLogFile());
    target.log(zuda::LEVEL_INFO, "r3");
    target.log(zuda::LEVEL_INFO, "r4");
    const std::string content = oldContent(kThreshold, 'z');
    writeFile(log, content);
    target.log(zuda::LEVEL_INFO, "r5");
    EXPECT_EQ(messagesIn(moved), (std::vector<std::string>{"r1", "r2", "r3", "r4"}));
    EXPECT_EQ(messagesIn(log), std::vector<std::string>{"r5"});
    const auto segments = segmentsIn(folder);
    ASSERT_EQ(segments.size(), 1U);
    EXPECT_TRUE(readFile(segments[0]) == content);
}

TEST_F(RotationTest, SecondSegmentationInTheSameSecondKeepsTheFirstSegment) {
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    const std::string first = oldContent(kThreshold, 'a');
    const std::string second = oldContent(kThreshold, 'b');
    bool sameSecond = false;
    for (int attempt = 0; attempt < 3 && !sameSecond; ++attempt) {
        for (const std::string& segment : segmentsIn(folder)) {
            std::filesystem::remove(segment);
        }
        startOfASecond();
        const std::int32_t began = zuda::detail::wallClockSeconds();
        writeFile(log, first);
        ASSERT_TRUE(target->SegmentLogFile());
        writeFile(log, second);
        const bool refused = !target->SegmentLogFile();
        sameSecond = zuda::detail::wallClockSeconds() == began;
        if (sameSecond) {
            EXPECT_TRUE(refused) << "the segment name is taken";
        }
    }
    ASSERT_TRUE(sameSecond) << "could not segment twice within one second";
    auto segments = segmentsIn(folder);
    ASSERT_EQ(segments.size(), 1U);
    EXPECT_TRUE(readFile(segments[0]) == first) << "the first segment survives";
    EXPECT_TRUE(readFile(log) == second) << "the log keeps its records";

    startOfASecond();
    EXPECT_TRUE(target->SegmentLogFile()) << "the next second's name is free";
    segments = segmentsIn(folder);
    ASSERT_EQ(segments.size(), 2U);
    EXPECT_TRUE(readFile(segments[1]) == second || readFile(segments[0]) == second);
    EXPECT_EQ(readFile(log), "");
}

TEST_F(RotationTest, SegmentThatCannotBeWrittenWholeKeepsTheLog) {
    // A disk that fills up during the copy must not cost the records that
    // did not reach the segment: the log is emptied only after a whole copy.
    const std::string content = oldContent(kThreshold, 'f');
    writeFile(log, content);
    const int status = nimbal::test::runForked([this] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit { kThreshold / 2, kThreshold / 2 };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 10;
        }
        const RegisteredTarget target(folder);
        return target.registered() ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(readFile(log) == content) << "the log holds " << readFile(log).size() << " bytes";
}

TEST_F(RotationTest, RenameMovesTheFileToItsTimeStampedName) {
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    EXPECT_EQ(target->getRenamedFilePath(), "");
    target.log(zuda::LEVEL_INFO, "before");
    const std::int32_t before = zuda::detail::wallClockSeconds();
    ASSERT_TRUE(target->renameLogFile());
    const std::int32_t after = zuda::detail::wallClockSeconds();
    const std::string renamed = target->getRenamedFilePath();
    EXPECT_TRUE(renamed == stampedName(folder, before) || renamed == stampedName(folder, after))
        << renamed;
    EXPECT_FALSE(nimbal::test::exists(log));
    EXPECT_EQ(target.path(), log) << "the path stays";
    target.log(zuda::LEVEL_INFO, "after");
    EXPECT_EQ(messagesIn(renamed), (std::vector<std::string>{"before", "after"}))
        << "the stream is not reopened";
}

TEST_F(RotationTest, RenameRefusesANameThatIsTaken) {
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    target.log(zuda::LEVEL_INFO, "kept");
    const std::int32_t now = zuda::detail::wallClockSeconds();
    for (std::int32_t second = now; second <= now + 2; ++second) {
        writeFile(stampedName(folder, second), "planted");
    }
    EXPECT_FALSE(target->renameLogFile());
    EXPECT_EQ(target->getRenamedFilePath(), "");
    EXPECT_EQ(messagesIn(log), std::vector<std::string>{"kept"});
    for (std::int32_t second = now; second <= now + 2; ++second) {
        EXPECT_EQ(readFile(stampedName(folder, second)), "planted");
    }
}

} // namespace
