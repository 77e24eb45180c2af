#include "multiprocess/log_writers.h"
#include "read_helpers.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using nimbal::test::readLines;
using nimbal::test::runCommand;
using nimbal::test::sandbox;

// A record as the follower prints it and as the files hold it.
using RecordKey = std::tuple<std::string, std::string, std::string, std::string>;

std::string logPath() {
    return sandbox().home + "/Library/Logs/Tamis.log";
}

bool outputHolds(const std::string& file, std::size_t lines) {
    return nimbal::test::exists(file) && readLines(file).size() >= lines;
}

bool waitFor(const std::function<bool()>& condition, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the clock, so it gets at least one try, and one more after
    // the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The records of the log and its segments that come after the one whose
// message is `after`, in the order the files hold them.
std::vector<RecordKey> recordsAfter(const std::string& after) {
    std::vector<RecordKey> keys;
    bool seen = false;
    for (const zuda::reading::LogRecord& record :
         nimbal::test::readLog(logPath(), nimbal::test::ReadMode::OldestFirst)) {
        if (seen) {
            keys.emplace_back(record.session(), record.thread(), record.timeText(),
                              record.message());
        }
        seen = seen || record.message() == after;
    }
    EXPECT_TRUE(seen);
    return keys;
}

std::vector<RecordKey> printedRecords(const std::string& output) {
    std::vector<RecordKey> keys;
    for (const std::string& line : readLines(output)) {
        // parse throws on a line that is not JSON, so with --json the output has to consist of
        // records alone.
        const nlohmann::json record = nlohmann::json::parse(line);
        keys.emplace_back(record["session"], record["thread"], record["time_text"],
                          record["message"]);
    }
    return keys;
}

// Writes a log of about 10 MiB less a few records: the next writer that
// checks the size after its first few records segments it.
void fillAlmostToTheThreshold(const char* component) {
    // The messages alone are 9500 x 1000 = 9,500,000 bytes of the 10,485,760 in 10 MiB; the
    // difference is room for what each line holds besides its message.
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "log", "--count", "9500", "info", component,
                          std::string(1000, 'x')}),
              0);
}

void writeAndSegment() {
    nimbal::test::WriterOptions options;
    // 4 x 6250 = 25,000 records a call, so the test's two calls make the 50,000 it counts.
    options.writers = 4;
    options.recordsPerWriter = 6250;
    options.segmentEveryWrite = true;
    nimbal::test::WriterGroup writers(options);
    for (const int status : writers.waitAll(nimbal::test::writerDeadlineSeconds())) {
        EXPECT_EQ(status, 0);
    }
}

// Writes a record "ready" and starts `nimbal log follow -n 1 OPTIONS` with
// its output into `output`; once that record is printed, it follows. -1 when
// it is not printed in time.
pid_t startFollower(const std::string& output, const std::vector<std::string>& options) {
    if (runCommand({NIMBAL_TOOL, "log", "info", "Start", "ready"}) != 0) {
        return -1;
    }
    nimbal::test::ChildOptions toFile;
    toFile.standardOutputFile = output;
    std::vector<std::string> argv{NIMBAL_TOOL, "log", "follow", "-n", "1"};
    argv.insert(argv.end(), options.begin(), options.end());
    const pid_t follower = nimbal::test::spawnChild(argv, toFile);
    // Asking for one old record makes "ready" the first to be printed, a sign that the follower
    // has reached the log before more is written.
    if (!waitFor([&] { return outputHolds(output, 1); }, 30)) {
        ::kill(follower, SIGKILL);
        nimbal::test::waitForChild(follower, 30);
        return -1;
    }
    return follower;
}

TEST(FollowAcrossSegmentations, PrintsEveryRecordOnceWhileOtherProcessesWriteAndCut) {
    const std::string output = sandbox().folder + "/follow.json";
    const pid_t follower = startFollower(output, {"--json"});
    ASSERT_GT(follower, 0);

    // 50,000 records from eight processes, and two segmentations while they write.
    fillAlmostToTheThreshold("FillerA");
    writeAndSegment();
    fillAlmostToTheThreshold("FillerB");
    writeAndSegment();
    ASSERT_GE(nimbal::test::segmentPaths(logPath()).size(), 2U);

    const std::vector<RecordKey> written = recordsAfter("ready");
    ASSERT_GT(written.size(), 50000U);
    const bool caughtUp = waitFor([&] { return outputHolds(output, written.size() + 1); }, 120);
    ASSERT_EQ(::kill(follower, SIGTERM), 0);
    EXPECT_EQ(nimbal::test::waitForChild(follower, 30), 0);
    EXPECT_TRUE(caughtUp);

    std::vector<RecordKey> printed = printedRecords(output);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(std::get<3>(printed.front()), "ready");
    printed.erase(printed.begin());
    std::map<std::string, int> writerRecords;
    for (const RecordKey& key : printed) {
        if (std::get<3>(key).rfind("writer ", 0) == 0) {
            ++writerRecords[std::get<0>(key) + " " + std::get<3>(key)];
        }
    }
    EXPECT_EQ(writerRecords.size(), 50000U);
    EXPECT_TRUE(std::all_of(writerRecords.begin(), writerRecords.end(),
                            [](const auto& entry) { return entry.second == 1; }));
    // Nothing twice, nothing left out, nothing made up.
    std::vector<RecordKey> expected = written;
    std::sort(printed.begin(), printed.end());
    std::sort(expected.begin(), expected.end());
    std::vector<RecordKey> missing;
    std::vector<RecordKey> extra;
    std::set_difference(expected.begin(), expected.end(), printed.begin(), printed.end(),
                        std::back_inserter(missing));
    std::set_difference(printed.begin(), printed.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty())
        << printed.size() << " printed, " << expected.size()
        << " written; first missing: " << (missing.empty() ? "" : std::get<3>(missing.front()))
        << " (" << (missing.empty() ? "" : std::get<2>(missing.front()))
        << "), first extra: " << (extra.empty() ? "" : std::get<3>(extra.front()));
}

TEST(FollowCommand, EndsWithStatusZeroOnAnInterrupt) {
    const std::string output = sandbox().folder + "/interrupted.txt";
    const pid_t follower = startFollower(output, {});
    ASSERT_GT(follower, 0);
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "log", "info", "Later", "after the start"}), 0);
    // The new record, and the tool's own two lines before it.
    const bool followed = waitFor([&] { return outputHolds(output, 4); }, 30);
    ASSERT_EQ(::kill(follower, SIGINT), 0);
    EXPECT_EQ(nimbal::test::waitForChild(follower, 30), 0);
    EXPECT_TRUE(followed);
    EXPECT_NE(nimbal::test::readFile(output).find("after the start"), std::string::npos);
}

} // namespace
