/*
 * Drives a log follower through segmentations without any other process: the test writes, copies
 * and truncates the log itself, then compares the lines handed out with the exact list expected.
 * Each test calls start() first, which begins the watch and takes what the log already holds, then
 * alternates writing with takeNew(). Lines reach the test through a sink that gathers them in one
 * shared vector, emptied at every check, so a line lost, repeated or out of order fails the
 * comparison.
 */
#include "logging/reading/log_follower.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Every line has the same time and fields; only the number at the end tells two apart.
std::string line(int number) {
    return "12/24/26 23:45:28:000 | [INFO] | 1 | RXL | s | C |  |  | 2 | record " +
           std::to_string(number);
}

std::vector<std::string> lines(std::initializer_list<int> numbers) {
    std::vector<std::string> made;
    for (const int number : numbers) {
        made.push_back(line(number));
    }
    return made;
}

// A log folder in which the test plays the writers: it appends lines and
// segments the log by hand, step by step, as a writer does it (the segment
// is complete under its name before the log is emptied).
class FollowerSteps : public ::testing::Test {
protected:
    void SetUp() override { nimbal::test::writeFile(log, ""); }

    void append(std::initializer_list<int> numbers) {
        std::string text;
        for (const int number : numbers) {
            text += line(number) + "\n";
        }
        appendText(text);
    }

    void appendText(const std::string& text) const {
        // Without O_CREAT the log must already exist, which SetUp sees to. O_APPEND puts text at
        // the current end, so at the start once the log has been emptied.
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }

    // The first half of a segmentation: the segment, the log untouched.
    void nameSegment() {
        // Numbers start at 1, giving "23-45-01", "23-45-02" and so on. The name has room for one
        // digit, so a test can cut at most nine times before the seconds grow to three digits.
        ++segments;
        const std::string name =
            folder + "/Tamis 12-24-2026 23-45-0" + std::to_string(segments) + ".log";
        nimbal::test::writeFile(name, nimbal::test::readFile(log));
    }

    // Truncates in place: the log stays the same file and only its size drops.
    void emptyLog() const { ASSERT_EQ(::truncate(log.c_str(), 0), 0); }

    void segment() {
        nameSegment();
        emptyLog();
    }

    std::vector<std::string> start() {
        EXPECT_TRUE(follower.watch());
        follower.catchUp(collect());
        return taken();
    }

    std::vector<std::string> takeNew() {
        follower.takeNew(collect());
        return taken();
    }

    zuda::reading::LogFollower::LineSink collect() {
        return [this](const zuda::reading::Line& text) { got.emplace_back(text.text); };
    }

    std::vector<std::string> taken() { return std::exchange(got, {}); }

    // Order matters here: log is built from folder, and follower from log.
    std::string folder = nimbal::test::freshFolder("follower");
    std::string log = folder + "/Tamis.log";
    int segments = 0;
    zuda::reading::LogFollower follower{log};
    std::vector<std::string> got;
};

TEST_F(FollowerSteps, GoesOnInTheSegmentAfterTheLastLineItTook) {
    append({1, 2, 3});
    EXPECT_EQ(start(), lines({1, 2, 3}));
    append({4, 5});
    segment();
    append({6});
    EXPECT_EQ(takeNew(), lines({4, 5, 6}));
    append({7});
    EXPECT_EQ(takeNew(), lines({7}));
}

TEST_F(FollowerSteps, TakesAWholeSegmentMadeBeforeItReadAnything) {
    EXPECT_TRUE(start().empty());
    append({1, 2, 3});
    segment();
    append({4});
    EXPECT_EQ(takeNew(), lines({1, 2, 3, 4}));
}

TEST_F(FollowerSteps, ReadsTheLogWhileItsSegmentIsNamedButTheLogNotYetEmptied) {
    append({1});
    EXPECT_EQ(start(), lines({1}));
    append({2});
    nameSegment();
    // Record 2 is now in both the segment and the log, yet must come out once.
    EXPECT_EQ(takeNew(), lines({2}));
    emptyLog();
    append({3});
    EXPECT_EQ(takeNew(), lines({3}));
}

TEST_F(FollowerSteps, ReadsAnUnemptiedLogWhenNothingWasTakenYet) {
    EXPECT_TRUE(start().empty());
    append({1, 2});
    nameSegment();
    EXPECT_EQ(takeNew(), lines({1, 2}));
    emptyLog();
    append({3});
    EXPECT_EQ(takeNew(), lines({3}));
}

TEST_F(FollowerSteps, FollowsTwoCutsBetweenTwoWakes) {
    append({1});
    EXPECT_EQ(start(), lines({1}));
    append({2});
    segment();
    append({3});
    segment();
    append({4});
    // By now the first segment holds 1 and 2, the second 3, and the log 4.
    EXPECT_EQ(takeNew(), lines({2, 3, 4}));
}

TEST_F(FollowerSteps, KeepsASegmentMadeWhileItHandsOutAnEarlierOne) {
    append({1});
    EXPECT_EQ(start(), lines({1}));
    append({2, 3});
    segment();
    append({4});
    // A slow reader: while it hands out what the first segment holds, the
    // log is cut again.
    follower.takeNew([this](const zuda::reading::Line& text) {
        got.emplace_back(text.text);
        if (text.text == line(2)) {
            // The log held 4, so the second segment gets 4 and 5, and 6 starts the emptied log.
            append({5});
            segment();
            append({6});
        }
    });
    EXPECT_EQ(taken(), lines({2, 3, 4, 5, 6}));
}

TEST_F(FollowerSteps, WaitsForTheRestOfALineBeingWritten) {
    append({1});
    const std::string second = line(2);
    // Twenty characters end inside the time, one digit short, with no line feed.
    appendText(second.substr(0, 20));
    EXPECT_EQ(start(), lines({1}));
    appendText(second.substr(20) + "\n");
    EXPECT_EQ(takeNew(), lines({2}));
}

} // namespace
