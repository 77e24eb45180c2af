// Readings of a log that is cut under them, at the very moment a block of
// it is to be read: the test plays the writer as it segments (the segment
// complete under its name, then the log emptied, then new records).
#include "read_helpers.h"

#include "logging/reading/log_reader.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using nimbal::test::ReadMode;

// Shared by the hook, the fixture and the test. The hook takes no arguments, so what it needs has
// to live at file scope, and SetUp must reset it for each case.
std::string logFolder;
int blocksRead = 0;
int cutAtBlock = 0;
int cutsEachTime = 0;
int cutsMade = 0;
int written = 0;

// One record a millisecond.
std::string numbered(int number) {
    // The number is the count of milliseconds after 23:10:00, so 3005 gives 23:10:03:005. Times
    // rise with the numbers, and the minutes stay below 60 up to number 2,999,999.
    char time[32];
    const int seconds = number / 1000;
    std::snprintf(time, sizeof time, "12/24/26 23:%02d:%02d:%03d", 10 + seconds / 60, seconds % 60,
                  number % 1000);
    return std::string(time) + " | [INFO] | 7 | RXL | s | C |  |  | 8 | record " +
           std::to_string(number) + " of a log that is cut while it is read\n";
}

void appendRecords(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += numbered(written++);
    }
    // Append mode places the text at the current end of the file, which after a truncation is its
    // start. The first call also creates the log.
    const int fd =
        ::open((logFolder + "/Tamis.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

void segmentTheLog() {
    const std::string log = logFolder + "/Tamis.log";
    const std::string hidden = logFolder + "/.Tamis.log.segment-0-test";
    nimbal::test::writeFile(hidden, nimbal::test::readFile(log));
    // The stamp's seconds come from the cut counter, giving 23-50-10, then 23-50-11, so two cuts
    // in one test get different names and link() does not fail on an existing one.
    const std::string name =
        logFolder + "/Tamis 12-24-2026 23-50-" + std::to_string(10 + cutsMade++) + ".log";
    // The link comes before the truncation: a reader may briefly find the records under both
    // names, but there is no moment when they are under neither. The segment also appears
    // complete, as its content was written under the hidden name.
    ASSERT_EQ(::link(hidden.c_str(), name.c_str()), 0);
    ASSERT_EQ(::truncate(log.c_str(), 0), 0);
    ::unlink(hidden.c_str());
}

void cutWhenDue() {
    // Equal for exactly one block; the counter moves on past the number, so later blocks cause no
    // further cut.
    if (++blocksRead != cutAtBlock) {
        return;
    }
    // With two cuts, the first segment takes what was in the log, the second takes the 700 records
    // added after it, and 700 more stay in the live log.
    for (int cut = 0; cut < cutsEachTime; ++cut) {
        segmentTheLog();
        appendRecords(700);
    }
}

struct CutCase {
    ReadMode mode;
    // Counted from 1.
    int cutAtBlock;
    int cuts;
};

class ReadAcrossCuts : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override {
        logFolder = nimbal::test::freshFolder("cut");
        blocksRead = 0;
        cutsMade = 0;
        written = 0;
        cutAtBlock = GetParam().cutAtBlock;
        cutsEachTime = GetParam().cuts;
        // An older segment, then about 4 MB in the live log.
        appendRecords(3000);
        segmentTheLog();
        appendRecords(40000);
        zuda::reading::test_seam::beforeLiveBlock(cutWhenDue);
    }
    // The hook outlives the fixture, so leaving it set would cut the log under later tests in the
    // same process.
    void TearDown() override { zuda::reading::test_seam::beforeLiveBlock(nullptr); }
};

TEST_P(ReadAcrossCuts, HandsOutEachRecordThatWasThereOnce) {
    // 43,000 records exist at this point. Those appended by the hook have higher numbers and are
    // not required to show up, as they were written after the reading began.
    const int before = written;
    const std::optional<std::size_t> count =
        GetParam().mode == ReadMode::OldestFirst ? std::nullopt : std::optional<std::size_t>(30000);
    std::vector<zuda::reading::ReadProblem> problems;
    const std::vector<zuda::reading::LogRecord> records =
        nimbal::test::readLog(logFolder + "/Tamis.log", GetParam().mode, {}, count, &problems);
    EXPECT_TRUE(problems.empty());
    // One cut comes from SetUp. If the reading took fewer blocks than cutAtBlock the hook would do
    // nothing and the case would prove nothing, so this guards the choice of block numbers.
    EXPECT_EQ(cutsMade, 1 + GetParam().cuts) << "the cut was not made while reading";
    std::map<int, int> seen;
    std::vector<int> order;
    for (const zuda::reading::LogRecord& record : records) {
        // Skips the 7 characters of "record "; stoi then stops at the space after the number.
        const int number = std::stoi(std::string(record.message().substr(7)));
        ++seen[number];
        order.push_back(number);
    }
    // Asking for the last 30,000 of 43,000 records makes 13,000 the first expected number.
    const int first = count ? before - static_cast<int>(*count) : 0;
    for (int number = first; number < before; ++number) {
        EXPECT_EQ(seen[number], 1) << "record " << number;
    }
    // Covers the numbers outside the range above, such as records written during the reading: they
    // may be absent, but not doubled.
    for (const auto& [number, times] : seen) {
        EXPECT_EQ(times, 1) << "record " << number;
    }
    // In the order of the files; newest first when asked.
    for (std::size_t i = 1; i < order.size(); ++i) {
        // The comparison is strict, so a repeated record fails here too. ReadMode::Last takes the
        // other branch: it picks from the end but hands records out oldest first.
        if (GetParam().mode == ReadMode::NewestFirst) {
            ASSERT_LT(order[i], order[i - 1]);
        } else {
            ASSERT_GT(order[i], order[i - 1]);
        }
    }
    if (count) {
        EXPECT_EQ(records.size(), *count);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ReadAcrossCuts,
    ::testing::Values(CutCase{ReadMode::OldestFirst, 1, 1}, CutCase{ReadMode::OldestFirst, 5, 1},
                      CutCase{ReadMode::OldestFirst, 5, 2}, CutCase{ReadMode::OldestFirst, 20, 2},
                      CutCase{ReadMode::NewestFirst, 1, 2}, CutCase{ReadMode::NewestFirst, 6, 2},
                      CutCase{ReadMode::Last, 2, 1}, CutCase{ReadMode::Last, 4, 2}));

} // namespace
