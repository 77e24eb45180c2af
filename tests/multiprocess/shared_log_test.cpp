// Many real processes, root and nobody alike, writing one process log at
// once: every record lands exactly once, in a whole line, in the log or one
// of its segments, and no writer is left hanging, not even when another dies
// while it holds a lock of the log.
#include "multiprocess/log_check.h"
#include "multiprocess/log_writers.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/orv_logging_flags.h>
#include <NimbalBridge/zuda_binary_lock.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include "platform/base/unique_fd.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <random>
#include <sys/sem.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr std::int64_t kThreshold = zuda::LogTargetDefault::kSegmentThreshold;

std::string logsFolder() {
    return sandbox().home + "/Library/Logs";
}

std::string logPath() {
    return logsFolder() + "/Tamis.log";
}

// "Tamis 07-04-2011 09-05-00.log"
bool isSegmentName(const std::string& name) {
    const std::string shape = "Tamis 00-00-0000 00-00-00.log";
    if (name.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (shape[i] == '0' ? !digit : name[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

class SharedLogTest : public ::testing::Test {
protected:
    void SetUp() override { resetLogsFolder(); }
    void TearDown() override {
        if (rootLock_) {
            rootLock_->finalize();
        }
        if (rootFlag_) {
            rootFlag_->finalizeFlag();
        }
        removeSemaphoreSets();
    }

    // The two sets of a log write; a writer killed while it held the file's
    // lock leaves its user count behind, so the set has to go by hand.
    static void removeSemaphoreSets() {
        removeSemaphoreSet(logPath(), zuda::LogTargetDefault::kLockProjectId);
        removeSemaphoreSet(sandbox().home, ORVLoggingFileOperationFlag::kProjectId);
    }

    // A logs folder of the console user's own, as nobody, so that root and
    // nobody writers can both create the log and its segments in it.
    static void resetLogsFolder() {
        removeSemaphoreSets();
        const std::string library = sandbox().home + "/Library";
        removeTree(library);
        removeTree(sandbox().home + "/harvested");
        makeFolders(logsFolder());
        if (runningAsRoot()) {
            ASSERT_EQ(::chown(library.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(::chown(logsFolder().c_str(), kNobody, kNobody), 0);
        }
    }

    // Well-formed lines up to `size` bytes, as if earlier processes had
    // written them, readable and writable by every writer.
    static long prefillLog(std::int64_t size) {
        std::string text;
        long lines = 0;
        while (static_cast<std::int64_t>(text.size()) < size) {
            text += facadeLine("1", "Prefill", "prefill " + std::to_string(++lines));
            text += '\n';
        }
        writeFile(logPath(), text);
        ::chmod(logPath().c_str(), 0666);
        return lines;
    }

    // Appends prefill lines `written` + 1, ... to the log, in chunks of whole
    // lines that each go out in one write, until it holds `size` bytes; the
    // number of the last prefill line.
    static long topUpLog(long written, std::int64_t size) {
        const platform::UniqueFd log(
            ::open(logPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
        EXPECT_TRUE(log.valid()) << std::strerror(errno);
        ::fchmod(log.get(), 0666);
        constexpr std::size_t kChunk = 1 << 20;
        std::string chunk;
        while (log && fileSize(logPath()) < size) {
            chunk.clear();
            while (chunk.size() < kChunk) {
                chunk += facadeLine("1", "Prefill", "prefill " + std::to_string(++written));
                chunk += '\n';
            }
            EXPECT_EQ(::write(log.get(), chunk.data(), chunk.size()),
                      static_cast<ssize_t>(chunk.size()));
        }
        return written;
    }

    // Feeds every segment to the check and moves it out of the logs folder,
    // so that the next segmentation finds its name free even within the
    // same second. Moving keeps the file itself as it is: a segmentation cut
    // short may still hold it under a second name. A moved file that has no
    // other name left goes.
    static void harvestSegments(LogCheck& check) {
        const std::string moved = sandbox().home + "/harvested";
        makeFolders(moved);
        static long harvested = 0;
        for (const std::string& name : folderEntries(logsFolder())) {
            if (isSegmentName(name)) {
                const std::string path = logsFolder() + "/" + name;
                check.addText(readFile(path));
                const std::string to = moved + "/" + std::to_string(++harvested);
                EXPECT_EQ(::rename(path.c_str(), to.c_str()), 0);
            }
        }
        for (const std::string& name : folderEntries(moved)) {
            std::string path = moved;
            path.append("/").append(name);
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && st.st_nlink == 1) {
                ::unlink(path.c_str());
            }
        }
    }

    // Feeds the log and every segment to the check; the segment sizes.
    static std::vector<std::int64_t> readLogAndSegments(LogCheck& check) {
        std::vector<std::int64_t> segments;
        for (const std::string& name : folderEntries(logsFolder())) {
            const std::string path = logsFolder() + "/" + name;
            if (name != "Tamis.log") {
                EXPECT_TRUE(isSegmentName(name)) << "unexpected entry " << name;
                segments.push_back(fileSize(path));
            }
            check.addText(readFile(path));
        }
        return segments;
    }

    static void expectAllRecordsOnce(const LogCheck& check) {
        EXPECT_EQ(check.missingRecords(), 0);
        EXPECT_EQ(check.duplicateRecords(), 0);
        EXPECT_EQ(check.badLineCount(), 0);
        for (const std::string& line : check.badLines()) {
            ADD_FAILURE() << "torn or malformed line: " << line;
        }
    }

    // Root and nobody share the log as root and the console user do: the
    // locks' sets are made by root (or by the console user, whom nobody
    // merely stands in for here, and whose sets root would take). A set that
    // nobody made first would be refused by root's writers, as it must be.
    void shareSetsMadeByRoot() {
        if (!runningAsRoot()) {
            return;
        }
        if (!exists(logPath())) {
            writeFile(logPath(), "");
            ::chmod(logPath().c_str(), 0666);
        }
        rootFlag_ = std::make_unique<ORVLoggingFileOperationFlag>();
        ASSERT_TRUE(rootFlag_->createFlag());
        rootLock_ = std::make_unique<zuda::BinaryLock>();
        ASSERT_TRUE(rootLock_->create(logPath(), zuda::LogTargetDefault::kLockProjectId));
    }

    std::unique_ptr<ORVLoggingFileOperationFlag> rootFlag_;
    std::unique_ptr<zuda::BinaryLock> rootLock_;

    static void expectAllFinished(WriterGroup& writers) {
        const std::vector<int> statuses = writers.waitAll(writerDeadlineSeconds());
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            EXPECT_EQ(statuses[i], 0)
                << "writer " << i << (statuses[i] == -1 ? " hung and was killed" : " failed");
        }
    }
};

TEST_F(SharedLogTest, EightWritersAtOnceLeaveEveryRecordOnceInWholeLines) {
    NIMBAL_REQUIRE_WRITERS_FOR_OTHER_USERS();
    ASSERT_NO_FATAL_FAILURE(shareSetsMadeByRoot());
    WriterOptions options;
    options.halfAsNobody = runningAsRoot();
    WriterGroup writers(options);
    expectAllFinished(writers);

    LogCheck check(options.writers, options.recordsPerWriter);
    const auto segments = readLogAndSegments(check);
    expectAllRecordsOnce(check);
    // Without an hour of logging no size check runs after registration.
    EXPECT_TRUE(segments.empty());
    // Whichever writer made the log made it for all users from the start.
    struct stat st {};
    ASSERT_EQ(::lstat(logPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666U);
}

// The facade's own serialisation between threads, under the same checks.
TEST_F(SharedLogTest, ThreadsOfSeveralProcessesLeaveEveryRecordOnceInWholeLines) {
    WriterOptions options;
    options.writers = 2;
    options.threadsPerWriter = 4;
    options.recordsPerWriter = 10000;
    WriterGroup writers(options);
    expectAllFinished(writers);

    LogCheck check(options.writers * options.threadsPerWriter, options.recordsPerWriter);
    readLogAndSegments(check);
    expectAllRecordsOnce(check);
}

// Many threads in many processes hand records to each other's turns while
// the log is cut: a turn that segments must not drop or repeat what the other
// threads of its process handed in.
TEST_F(SharedLogTest, SixteenProcessesOfFourThreadsAcrossSegmentationLoseAndRepeatNothing) {
    NIMBAL_REQUIRE_WRITERS_FOR_OTHER_USERS();
    const long prefilled = prefillLog(kThreshold - 1024 * 1024);
    ASSERT_NO_FATAL_FAILURE(shareSetsMadeByRoot());
    WriterOptions options;
    options.writers = 16;
    options.threadsPerWriter = 4;
    options.recordsPerWriter = 500;
    options.segmentEveryWrite = true;
    options.halfAsNobody = runningAsRoot();
    WriterGroup writers(options);
    expectAllFinished(writers);

    LogCheck check(options.writers * options.threadsPerWriter, options.recordsPerWriter);
    const auto segments = readLogAndSegments(check);
    expectAllRecordsOnce(check);
    EXPECT_EQ(check.prefillLines(), prefilled);
    EXPECT_GE(segments.size(), 1U);
}

TEST_F(SharedLogTest, EightWritersAcrossSegmentationLoseAndRepeatNothing) {
    NIMBAL_REQUIRE_WRITERS_FOR_OTHER_USERS();
    // 8 x 20,000 lines of about 100 bytes on top of 8 MiB cross the threshold
    // twice while all writers are at work.
    const long prefilled = prefillLog(kThreshold - 2 * 1024 * 1024);
    ASSERT_NO_FATAL_FAILURE(shareSetsMadeByRoot());
    WriterOptions options;
    options.segmentEveryWrite = true;
    options.halfAsNobody = runningAsRoot();
    WriterGroup writers(options);
    expectAllFinished(writers);

    LogCheck check(options.writers, options.recordsPerWriter);
    const auto segments = readLogAndSegments(check);
    expectAllRecordsOnce(check);
    EXPECT_EQ(check.prefillLines(), prefilled);
    EXPECT_GE(segments.size(), 2U);
    for (const std::int64_t size : segments) {
        EXPECT_GE(size, kThreshold) << "a segment is only made of a full log";
    }
    EXPECT_LT(fileSize(logPath()), kThreshold);
}

// A process killed at any moment of a segmentation leaves no record twice
// and no line torn, once the next process has opened the log, while writers
// keep appending to it.
TEST_F(SharedLogTest, KillsDuringSegmentationRepeatAndTearNothing) {
    NIMBAL_REQUIRE_WRITERS_FOR_OTHER_USERS();
    constexpr int kRounds = 200;
    constexpr std::int64_t kLogSize = 11 * 1024 * 1024;
    ASSERT_NO_FATAL_FAILURE(shareSetsMadeByRoot());
    WriterOptions options;
    options.writers = 4;
    options.recordsPerWriter = 20000;
    options.pauseMicros = 500;
    options.halfAsNobody = runningAsRoot();
    WriterGroup writers(options);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 30000);
    LogCheck check(options.writers, options.recordsPerWriter);
    long prefilled = 0;
    int killed = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        prefilled = topUpLog(prefilled, kLogSize);
        const pid_t segmenter = startSegmenter();
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(segmenter, SIGKILL);
        killed += waitForChild(segmenter) == 128 + SIGKILL ? 1 : 0;
        harvestSegments(check);
    }
    const auto rounds = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    expectAllFinished(writers);
    // The next segmentation finishes what a killed one left, and clears
    // away what it could not use.
    prefilled = topUpLog(prefilled, kLogSize);
    EXPECT_EQ(waitForChild(startSegmenter()), 0);
    harvestSegments(check);

    readLogAndSegments(check);
    expectAllRecordsOnce(check);
    EXPECT_EQ(check.missingPrefill(prefilled), 0);
    EXPECT_GT(killed, 0) << "no segmenter was caught at work";
    std::printf("seed %u: %d of %d segmenters killed in %lld ms, %ld prefill lines\n", seed, killed,
                kRounds, static_cast<long long>(rounds.count()), prefilled);
}

// A writer that dies holding a lock of the log gives it back through the
// system's undo; the writers waiting for it carry on.
class KilledLockHolderTest : public SharedLogTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(KilledLockHolderTest, DoesNotStopTheOtherWriters) {
    NIMBAL_REQUIRE_WRITERS_FOR_OTHER_USERS();
    const std::string ready = freshFolder("holder") + "/ready";
    const pid_t holder = startLockHolder(GetParam(), ready);
    ASSERT_NE(holder, -1) << "the helper could not take the " << GetParam();

    WriterOptions options;
    options.writers = 4;
    options.recordsPerWriter = 2000;
    options.halfAsNobody = runningAsRoot();
    WriterGroup writers(options);
    // While the root holder has the lock, no writer, nobody's included,
    // gets a line into the log: all of them wait on the same set.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fileSize(logPath()), 0);

    ::kill(holder, SIGKILL);
    EXPECT_EQ(waitForChild(holder), 128 + SIGKILL);
    expectAllFinished(writers);

    LogCheck check(options.writers, options.recordsPerWriter);
    readLogAndSegments(check);
    expectAllRecordsOnce(check);
}

INSTANTIATE_TEST_SUITE_P(EitherLock, KilledLockHolderTest, ::testing::Values("flag", "lock"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param) == "flag" ? "FileOperationFlag"
                                                                       : "LogFileLock";
                         });

// The last writer to detach removes a set; one that attached just before
// the removal is left with a set that is gone. Removing the set under a
// running writer leaves it in that state: it must attach anew and go on.
class RemovedSemaphoreSetTest : public SharedLogTest,
                                public ::testing::WithParamInterface<const char*> {
protected:
    static void removeSetOf(const std::string& which) {
        if (which == "flag") {
            removeSemaphoreSet(sandbox().home, ORVLoggingFileOperationFlag::kProjectId);
        } else {
            removeSemaphoreSet(logPath(), zuda::LogTargetDefault::kLockProjectId);
        }
    }
};

TEST_P(RemovedSemaphoreSetTest, LosesNoRecordOfTheWriterStillAtWork) {
    WriterOptions options;
    options.writers = 1;
    WriterGroup writer(options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fileSize(logPath()) < 64 * 1024 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    removeSetOf(GetParam());
    expectAllFinished(writer);

    LogCheck check(options.writers, options.recordsPerWriter);
    readLogAndSegments(check);
    expectAllRecordsOnce(check);
}

INSTANTIATE_TEST_SUITE_P(EitherLock, RemovedSemaphoreSetTest, ::testing::Values("flag", "lock"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param) == "flag" ? "FileOperationFlag"
                                                                       : "LogFileLock";
                         });

// What a local user can do to the sets of a log write, which are open to
// every user (root and user processes share them): hold a lock for good,
// zero a token with SETVAL, take a key first with a set of another shape, or
// be stopped while holding a lock. Root's writes must go on within the log's
// bounded wait, losing no record.
class HostileLogSetTest : public SharedLogTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        NIMBAL_REQUIRE_WRITERS_FOR_OTHER_USERS();
        if (::getpwuid(kNobody) == nullptr) {
            GTEST_SKIP() << "no user nobody (uid " << kNobody << ") on this machine";
        }
        SharedLogTest::SetUp();
    }

    void TearDown() override {
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::kill(holder_, SIGCONT);
            waitForChild(holder_);
        }
        if (keeper_) {
            keeper_->finalize();
        }
        if (flagKeeper_) {
            flagKeeper_->finalizeFlag();
        }
        SharedLogTest::TearDown();
    }

    static int flagKey() {
        return ::ftok(sandbox().home.c_str(), ORVLoggingFileOperationFlag::kProjectId);
    }

    // The lock's key needs the log file; nobody's writers may use it too.
    static int lockKey() {
        if (!exists(logPath())) {
            writeFile(logPath(), "");
            ::chmod(logPath().c_str(), 0666);
        }
        return ::ftok(logPath().c_str(), zuda::LogTargetDefault::kLockProjectId);
    }

    // Runs `attack` in a child that has become nobody; whether it worked.
    static bool asNobody(const std::function<bool()>& attack) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const bool dropped =
                ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
            ::_exit(dropped && attack() ? 0 : 1);
        }
        return pid > 0 && waitForChild(pid, 30) == 0;
    }

    static bool zeroToken(int key) {
        return asNobody([key] {
            const int semId = ::semget(key, 0, 0);
            return semId >= 0 && ::semctl(semId, 1, SETVAL, 0) == 0;
        });
    }

    static bool makeForeignSet(int key) {
        return asNobody([key] { return ::semget(key, 1, IPC_CREAT | IPC_EXCL | 0644) >= 0; });
    }

    // A set of ours in all but its maker, who stamped it ready with a token
    // that lets three holders in at once.
    static bool makeLookAlikeSet(int key) {
        return asNobody([key] {
            const int semId = ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
            struct sembuf raise {
                1, 3, 0
            };
            return semId >= 0 && ::semop(semId, &raise, 1) == 0;
        });
    }

    // A holder of nobody's, in a folder where nobody may announce it. The set
    // is root's, as a peer would have made it: one that nobody made is
    // refused before anyone could wait for it.
    void holdAsNobody(const char* which) {
        if (std::string(which) == "flag") {
            flagKeeper_ = std::make_unique<ORVLoggingFileOperationFlag>();
            ASSERT_TRUE(flagKeeper_->createFlag());
        } else {
            lockKey();
            keeper_ = std::make_unique<zuda::BinaryLock>();
            ASSERT_TRUE(keeper_->create(logPath(), zuda::LogTargetDefault::kLockProjectId));
        }
        const std::string folder = freshFolder("holder");
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        holder_ = startLockHolder(which, folder + "/ready", kNobody);
        ASSERT_NE(holder_, -1) << "nobody could not take the " << which;
    }

    void attack(const std::string& how) {
        if (how == "flag held") {
            holdAsNobody("flag");
        } else if (how == "flag token zeroed") {
            // Attached by the test so that the zeroed set outlives the attacker.
            flagKeeper_ = std::make_unique<ORVLoggingFileOperationFlag>();
            ASSERT_TRUE(flagKeeper_->createFlag());
            ASSERT_TRUE(zeroToken(flagKey()));
        } else if (how == "lock token zeroed") {
            const int key = lockKey();
            keeper_ = std::make_unique<zuda::BinaryLock>();
            ASSERT_TRUE(keeper_->create(logPath(), zuda::LogTargetDefault::kLockProjectId));
            ASSERT_TRUE(zeroToken(key));
        } else if (how == "foreign set on the flag's key") {
            ASSERT_TRUE(makeForeignSet(flagKey()));
        } else if (how == "foreign set on the lock's key") {
            ASSERT_TRUE(makeForeignSet(lockKey()));
        } else if (how == "look-alike set on the flag's key") {
            ASSERT_TRUE(makeLookAlikeSet(flagKey()));
        } else if (how == "look-alike set on the lock's key") {
            ASSERT_TRUE(makeLookAlikeSet(lockKey()));
        } else if (how == "stopped lock holder") {
            holdAsNobody("lock");
            ASSERT_EQ(::kill(holder_, SIGSTOP), 0);
        } else {
            FAIL() << "no such attack: " << how;
        }
    }

    pid_t holder_ = -1;
    std::unique_ptr<zuda::BinaryLock> keeper_;
    std::unique_ptr<ORVLoggingFileOperationFlag> flagKeeper_;
};

TEST_P(HostileLogSetTest, RootWritesEveryRecordAndSaysSoOnce) {
    ASSERT_NO_FATAL_FAILURE(attack(GetParam()));

    // A handful of records: each may wait out the bound before it goes out.
    constexpr long kRecords = 2;
    const std::string errors = freshFolder("stderr") + "/writer.err";
    ChildOptions child;
    child.standardErrorFile = errors;
    const pid_t writer = spawnChild({NIMBAL_LOG_WRITER, "0", std::to_string(kRecords)}, child);
    const int status = waitForChild(writer, 90);
    ASSERT_EQ(status, 0) << (status == -1 ? "root's writer hung" : "root's writer failed");

    LogCheck check(1, kRecords);
    readLogAndSegments(check);
    expectAllRecordsOnce(check);
    const std::string said = readFile(errors);
    const std::string note = "nimbal: log: writing without the log lock";
    const std::size_t first = said.find(note);
    EXPECT_NE(first, std::string::npos) << "stderr: " << said;
    EXPECT_EQ(said.find(note, first + 1), std::string::npos) << "said more than once: " << said;
}

INSTANTIATE_TEST_SUITE_P(
    ByNobody, HostileLogSetTest,
    ::testing::Values("flag held", "flag token zeroed", "lock token zeroed",
                      "foreign set on the flag's key", "foreign set on the lock's key",
                      "look-alike set on the flag's key", "look-alike set on the lock's key",
                      "stopped lock holder"),
    [](const ::testing::TestParamInfo<const char*>& param) {
        std::string name;
        bool upper = true;
        for (const char* c = param.param; *c != '\0'; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
                upper = true;
                continue;
            }
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        }
        return name;
    });

} // namespace
} // namespace nimbal::test
