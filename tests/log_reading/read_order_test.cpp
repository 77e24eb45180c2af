/*
 * Reads small prepared log folders through readLog and checks which records come back and in what
 * order. One fixture spreads six records over two segments and the live log, beside files that
 * must be left out, and its tests vary direction, count and filter. The tests without the fixture
 * check which file names count as segments and what happens when something other than a regular
 * file bears such a name. All records come from line(), which fixes the session and thread, so the
 * filters can be checked against known values.
 */
#include "logging/reading/log_files.h"
#include "logging/reading/log_reader.h"

#include "read_helpers.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zuda::reading::LogRecord;
using zuda::reading::ReadProblem;
using zuda::reading::RecordFilter;

// The session is 7 and the thread 8 in all records made here; the session filter test relies on
// the two being different.
std::string line(const char* time, const char* level, const char* component,
                 const std::string& message) {
    return std::string(time) + " | [" + level + "] | 7 | RXL | s | " + component + " |  |  | 8 | " +
           message + "\n";
}

// A log cut twice across a new year: segments whose names sort the wrong
// way round by text, the live log, and a hidden copy of an unfinished
// segmentation that holds records already in the log.
class LogAcrossAYear : public ::testing::Test {
protected:
    void SetUp() override {
        // File names of the 2025 segment start with "12-31" and those of 2026 with "01-01", so
        // sorting by plain text would put "new 1" before "old 1".
        folder = nimbal::test::freshFolder("year");
        log = folder + "/Tamis.log";
        nimbal::test::writeFile(folder + "/Tamis 12-31-2025 23-59-59.log",
                                line("12/31/25 23:59:58:000", "INFO", "A", "old 1") +
                                    line("12/31/25 23:59:59:000", "ERROR", "B", "old 2"));
        nimbal::test::writeFile(folder + "/Tamis 01-01-2026 00-10-00.log",
                                line("01/01/26 00:00:01:000", "WARN", "A", "new 1") +
                                    line("01/01/26 00:09:59:000", "DEBUG", "B", "new 2\nmore"));
        const std::string live = line("01/01/26 00:10:00:500", "ERROR", "A", "live 1") +
                                 line("01/01/26 00:11:00:000", "INFO", "B", "live 2");
        nimbal::test::writeFile(log, live);
        // Has the same content as the live log. If it were read, "live 1" and "live 2" would turn
        // up twice.
        nimbal::test::writeFile(folder + "/.Tamis.log.segment-0-Ab12Cd", live);
        // Ends in ".log" and starts like a segment but has no stamp, so its record must not
        // appear.
        nimbal::test::writeFile(folder + "/Tamis notes.log",
                                line("01/01/26 00:00:00:000", "INFO", "A", "not a segment"));
    }

    std::vector<std::string> messages(bool newestFirst, const RecordFilter& filter = {}) {
        std::vector<ReadProblem> problems;
        std::vector<std::string> found;
        for (const LogRecord& record :
             nimbal::test::readLog(log,
                                   newestFirst ? nimbal::test::ReadMode::NewestFirst
                                               : nimbal::test::ReadMode::OldestFirst,
                                   filter, {}, &problems)) {
            found.emplace_back(record.message());
        }
        // Files that are left out because of their names must not be reported as problems either.
        EXPECT_TRUE(problems.empty());
        return found;
    }

    std::string folder;
    std::string log;
};

TEST_F(LogAcrossAYear, ReadsSegmentsAndTheLogAsOneStreamInTimeOrder) {
    const std::vector<std::string> inOrder{"old 1",       "old 2",  "new 1",
                                           "new 2\nmore", "live 1", "live 2"};
    EXPECT_EQ(messages(false), inOrder);
    // The exact reverse of the whole list. A record with two lines keeps them in their order, so
    // "new 2\nmore" reads the same in both directions.
    EXPECT_EQ(messages(true), std::vector<std::string>(inOrder.rbegin(), inOrder.rend()));
}

TEST_F(LogAcrossAYear, TakesTheLastRecordsFromTheNewestFilesBack) {
    using nimbal::test::ReadMode;
    // The live log holds two records, so the third has to come from the segment before it. The
    // result is still oldest first.
    const std::vector<LogRecord> last = nimbal::test::readLog(log, ReadMode::Last, {}, 3);
    ASSERT_EQ(last.size(), 3U);
    EXPECT_EQ(last[0].message(), "new 2\nmore");
    EXPECT_EQ(last[2].message(), "live 2");
    RecordFilter errors;
    // Bit n stands for the syslog priority n, so 0x0f covers 0 to 3, and 3 is err.
    errors.priorities = 0x0f; // err and more severe
    const std::vector<LogRecord> lastErrors = nimbal::test::readLog(log, ReadMode::Last, errors, 5);
    // Five were asked for but two match. The search has to go back through all files, as "old 2"
    // lies in the oldest segment.
    ASSERT_EQ(lastErrors.size(), 2U);
    EXPECT_EQ(lastErrors[0].message(), "old 2");
    EXPECT_EQ(lastErrors[1].message(), "live 1");
    // The same end of the log as with Last, but handed out newest first.
    const std::vector<LogRecord> newest = nimbal::test::readLog(log, ReadMode::NewestFirst, {}, 2);
    ASSERT_EQ(newest.size(), 2U);
    EXPECT_EQ(newest[0].message(), "live 2");
    EXPECT_EQ(newest[1].message(), "live 1");
}

TEST_F(LogAcrossAYear, FiltersByLevelComponentSessionAndTime) {
    RecordFilter filter;
    // Bits 0 to 4, adding warning to the errors. A record must pass both conditions: "old 2" is an
    // error but belongs to B, and "old 1" belongs to A but is only INFO.
    filter.priorities = 0x1f; // warning and more severe
    filter.components = {"A"};
    EXPECT_EQ(messages(false, filter), (std::vector<std::string>{"new 1", "live 1"}));

    RecordFilter around;
    // Both bounds are inclusive: "new 1" lies exactly on the lower one and "live 1" exactly on the
    // upper one. The texts name full dates, so the 0 passed as the current time has no effect.
    around.since = zuda::reading::parseTimeSpec("2026-01-01 00:00:01", 0);
    around.until = zuda::reading::parseTimeSpec("2026-01-01T00:10:00.500", 0);
    EXPECT_EQ(messages(false, around),
              (std::vector<std::string>{"new 1", "new 2\nmore", "live 1"}));

    RecordFilter otherProcess;
    // 8 is the thread of each record and 7 its session, so a filter that compared the wrong field
    // would let them all through.
    otherProcess.sessions = {"8"};
    EXPECT_TRUE(messages(false, otherProcess).empty());
}

TEST(SegmentNames, AreTheLogsNameWithAStamp) {
    EXPECT_TRUE(zuda::reading::segmentStamp("Tamis 12-24-2026 23-45-28.log", "Tamis.log"));
    // Each name misses in one way: no stamp, the hidden copy, a stamp without a time, month 13,
    // something after ".log", another log's name.
    for (const char* name : {"Tamis.log", ".Tamis.log.segment-0-Ab12Cd", "Tamis 12-24-2026.log",
                             "Tamis 13-24-2026 23-45-28.log", "Tamis 12-24-2026 23-45-28.log.gz",
                             "Other 12-24-2026 23-45-28.log"}) {
        EXPECT_FALSE(zuda::reading::segmentStamp(name, "Tamis.log")) << name;
    }
}

// What a user can plant where root reads: a FIFO, a folder and a link to
// another file, each named like a segment. Each is skipped with one
// problem, none blocks the reading, and the link's target is never read.
TEST(ReadProblems, SkipsWhatIsNoRegularFileAndTakesAMissingLogAsNone) {
    const std::string folder = nimbal::test::freshFolder("planted");
    const std::string log = folder + "/Tamis.log";
    const std::string secret = nimbal::test::freshFolder("secret") + "/secret.log";
    nimbal::test::writeFile(secret, line("12/31/25 10:00:00:000", "INFO", "S", "secret"));
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a reader that
    // did so would hang the test and not merely fail it.
    ASSERT_EQ(::mkfifo((folder + "/Tamis 12-31-2025 10-00-00.log").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((folder + "/Tamis 12-31-2025 10-00-01.log").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(secret.c_str(), (folder + "/Tamis 12-31-2025 10-00-02.log").c_str()), 0);
    // Has the latest stamp of the four, so a reading from the newest end meets it first and the
    // planted entries after it.
    nimbal::test::writeFile(folder + "/Tamis 12-31-2025 10-00-03.log",
                            line("12/31/25 10:00:03:000", "INFO", "A", "kept"));
    for (const nimbal::test::ReadMode mode :
         {nimbal::test::ReadMode::OldestFirst, nimbal::test::ReadMode::NewestFirst,
          nimbal::test::ReadMode::Last}) {
        std::vector<ReadProblem> problems;
        // The count is above the single readable record, so ReadMode::Last and NewestFirst cannot
        // stop at "kept" and must go on to the planted entries.
        const std::vector<LogRecord> records = nimbal::test::readLog(log, mode, {}, 5, &problems);
        // A second record would be the one behind the symbolic link.
        ASSERT_EQ(records.size(), 1U) << static_cast<int>(mode);
        EXPECT_EQ(records[0].message(), "kept");
        // Three planted entries give three problems. The live log was not created in this folder,
        // and that absence adds no fourth.
        ASSERT_EQ(problems.size(), 3U);
        for (const ReadProblem& problem : problems) {
            EXPECT_TRUE(problem.skipped) << problem.path;
        }
    }
}

} // namespace
