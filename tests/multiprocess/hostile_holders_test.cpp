// The log against the locks' holders that a root writer cannot trust: another
// user who holds both tokens of a log write for a whole run, a segmenter
// stopped in the middle of its work while others append, and a console user
// who removes the file lock's set under a root segmenter. Root's records
// must keep their bound (one wait per run) and every record must land once,
// in a whole line.
#include "multiprocess/log_check.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/orv_logging_flags.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include "platform/base/unique_fd.h"
#include "platform/ipc/semaphore_set.h"
#include "platform/users/user_ids.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <ostream>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nimbal::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNobodyUid = 65534;
constexpr std::int64_t kThreshold = zuda::LogTargetDefault::kSegmentThreshold;
constexpr const char* kNote = "nimbal: log: writing without the log lock";
// How long a writer waits for a lock of the log before it goes on without it.
constexpr double kBoundSeconds = 5.0;

struct Account {
    uid_t uid;
    gid_t gid;
};

// A child of the test that runs `body` as `account` (or as root), and exits
// with its status without running the test's own exit handlers.
pid_t forkRunning(const std::function<int()>& body, const Account* account = nullptr) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    if (account != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(account->gid) != 0 ||
                               ::setuid(account->uid) != 0)) {
        ::_exit(126);
    }
    const int status = body();
    std::fflush(nullptr);
    ::_exit(status);
}

// A root writer of the console user's log, as a host of the library would
// be: `records` numbered records of writer 0, standard error into
// `errors`.
pid_t startRootWriter(uid_t consoleUser, long records, const std::string& errors) {
    return forkRunning([=] {
        if (!errors.empty() && std::freopen(errors.c_str(), "w", stderr) == nullptr) {
            return 125;
        }
        platform::test_seam::pretendConsoleUser(consoleUser);
        Logger* logger = Logger::getInstance();
        logger->setLogLevel(4, "writer", nullptr);
        for (long record = 1; record <= records; ++record) {
            logger->logInfo("LoadTest", "writer %d record %ld", 0, record);
        }
        return 0;
    });
}

// Waits for the child as waitForChild does, but in steps that let the
// caller see how long it took; -1 when it did not end by `deadline`.
int waitUntil(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void killAndReap(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::kill(pid, SIGCONT);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
}

int semaphoreKey(const std::string& path, int projectId) {
    return platform::makeSemaphoreKey(path, projectId);
}

void removeSetOfKey(int key) {
    const int semId = key == -1 ? -1 : ::semget(key, 0, 0);
    if (semId >= 0) {
        ::semctl(semId, 0, IPC_RMID);
    }
}

// Tells the test when something appears in a folder.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        watching_ = fd_ && ::inotify_add_watch(fd_.get(), folder.c_str(), IN_CREATE) >= 0;
    }
    bool watching() const { return watching_; }

    // Waits until a name for which `wanted` holds is created; false when none
    // was by `deadline`.
    bool waitFor(const std::function<bool(const std::string&)>& wanted,
                 Clock::time_point deadline) {
        alignas(inotify_event) char buffer[4096];
        while (Clock::now() < deadline) {
            struct pollfd ready {
                fd_.get(), POLLIN, 0
            };
            if (::poll(&ready, 1, 5) <= 0) {
                continue;
            }
            const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
            for (ssize_t at = 0; got > 0 && at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && wanted(event->name)) {
                    return true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return false;
    }

private:
    platform::UniqueFd fd_;
    bool watching_ = false;
};

bool isHiddenCopy(const std::string& name) {
    return name.rfind(".Tamis.log.segment-", 0) == 0;
}

bool isSegment(const std::string& name) {
    return name.rfind("Tamis ", 0) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".log") == 0;
}

void stopAndConfirm(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the segmenter ended before it could be stopped";
}

// Stops `pid` unless it ended first; then it is reaped and `pid` is -1.
bool stopIfStillRunning(pid_t& pid) {
    int status = 0;
    if (::kill(pid, SIGSTOP) != 0 || ::waitpid(pid, &status, WUNTRACED) != pid) {
        return false;
    }
    if (!WIFSTOPPED(status)) {
        pid = -1;
        return false;
    }
    return true;
}

// The console user's home, logs folder and log, owned by `owner`, that every
// user may enter, so that another user can key the sets on them.
class ConsoleUserLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_ROOT();
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        if (::getpwuid(kNobodyUid) == nullptr) {
            GTEST_SKIP() << "no user nobody (uid " << kNobodyUid << ") on this machine";
        }
        home = freshFolder("console-home");
        const std::string name = TestAccounts::name("cu");
        ASSERT_TRUE(accounts.addUser(name, {}, home));
        const struct passwd* entry = ::getpwnam(name.c_str());
        ASSERT_NE(entry, nullptr);
        user = {entry->pw_uid, entry->pw_gid};
        nobody = {static_cast<uid_t>(kNobodyUid), static_cast<gid_t>(kNobodyUid)};
        if (const struct passwd* n = ::getpwuid(kNobodyUid)) {
            nobody.gid = n->pw_gid;
        }
        logs = home + "/Library/Logs";
        log = logs + "/Tamis.log";
        makeFolders(logs);
        for (const std::string& folder : {home, home + "/Library", logs}) {
            ASSERT_EQ(::chown(folder.c_str(), user.uid, user.gid), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        }
        resetLog("");
    }

    void TearDown() override {
        for (pid_t& pid : children) {
            killAndReap(pid);
        }
        removeSetOfKey(flagKey());
        removeSetOfKey(lockKey());
    }

    // The log with `content`, the user's and writable by all, as the user's
    // applications leave it; every segment and hidden copy goes.
    void resetLog(const std::string& content) {
        for (const std::string& name : nimbal::test::folderEntries(logs)) {
            ::unlink((logs + "/" + name).c_str());
        }
        writeFile(log, content);
        ASSERT_EQ(::chown(log.c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
    }

    // Lines "prefill 1", ... up to at least `size` bytes; the last number.
    long prefill(std::int64_t size) {
        std::string text;
        long lines = 0;
        while (static_cast<std::int64_t>(text.size()) < size) {
            text += facadeLine("1", "Prefill", "prefill " + std::to_string(++lines)) + "\n";
        }
        resetLog(text);
        return lines;
    }

    int flagKey() const { return semaphoreKey(home, ORVLoggingFileOperationFlag::kProjectId); }
    int lockKey() const { return semaphoreKey(log, zuda::LogTargetDefault::kLockProjectId); }

    // The log's two sets in their documented shape, made by `maker` (null:
    // root), as a peer of the library makes them.
    void makeSets(const Account* maker) {
        const int keys[] = {flagKey(), lockKey()};
        ASSERT_NE(keys[0], -1);
        ASSERT_NE(keys[1], -1);
        const pid_t pid = forkRunning(
            [keys] {
                for (const int key : keys) {
                    if (platform::attachOrCreateSemaphoreSet(key, 2, 1) == -1) {
                        return 1;
                    }
                }
                return 0;
            },
            maker);
        ASSERT_EQ(waitForChild(pid, 30), 0) << "the sets could not be made";
    }

    // A process of `holder` that takes both tokens and keeps them.
    void holdBothTokens(const Account& holder) {
        const std::array<int, 2> keys{flagKey(), lockKey()};
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = forkRunning(
            [&keys, &ready] {
                ::close(ready[0]);
                for (const int key : keys) {
                    const int semId = ::semget(key, 2, 0);
                    struct sembuf take[] = {{0, 1, SEM_UNDO}, {1, -1, SEM_UNDO}};
                    if (semId < 0 || ::semop(semId, take, 2) != 0) {
                        return 1;
                    }
                }
                const char said = 'h';
                if (::write(ready[1], &said, 1) != 1) {
                    return 1;
                }
                for (;;) {
                    ::pause();
                }
            },
            &holder);
        children.push_back(pid);
        ::close(ready[1]);
        char heard = 0;
        const ssize_t got = ::read(ready[0], &heard, 1);
        ::close(ready[0]);
        ASSERT_EQ(got, 1) << "the holder could not take both tokens";
    }

    // The log and its segments through the check.
    void readAll(LogCheck& check) const {
        for (const std::string& name : nimbal::test::folderEntries(logs)) {
            EXPECT_TRUE(name == "Tamis.log" || isSegment(name)) << "left beside the log: " << name;
            check.addText(readFile(logs + "/" + name));
        }
    }

    static void expectAllOnce(const LogCheck& check) {
        EXPECT_EQ(check.missingRecords(), 0);
        EXPECT_EQ(check.duplicateRecords(), 0);
        EXPECT_EQ(check.badLineCount(), 0);
        for (const std::string& line : check.badLines()) {
            ADD_FAILURE() << "torn or malformed line: " << line;
        }
    }

    TestAccounts accounts;
    std::string home;
    std::string logs;
    std::string log;
    Account user{};
    Account nobody{};
    std::vector<pid_t> children;
};

// Both tokens held by another user for the whole run: the first wait runs
// out after 5 s, and every later record tries once and goes out at once.
// Before the bound held for a run, each record waited 5 s on the flag and
// 5 s on the file's lock.
struct HeldTokensCase {
    const char* name;
    bool setsByConsoleUser;
    bool heldByNobody;
};

void PrintTo(const HeldTokensCase& heldTokens, std::ostream* out) {
    *out << heldTokens.name;
}

class HeldTokensTest : public ConsoleUserLogTest,
                       public ::testing::WithParamInterface<HeldTokensCase> {};

TEST_P(HeldTokensTest, ThousandRootRecordsTakeOneBoundInAll) {
    const HeldTokensCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeSets(c.setsByConsoleUser ? &user : nullptr));
    ASSERT_NO_FATAL_FAILURE(holdBothTokens(c.heldByNobody ? nobody : user));

    constexpr long kRecords = 1000;
    const std::string errors = freshFolder("held-stderr") + "/writer.err";
    const auto began = Clock::now();
    const pid_t writer = startRootWriter(user.uid, kRecords, errors);
    const int status = waitUntil(writer, began + std::chrono::seconds(60));
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    ASSERT_EQ(status, 0) << (status == -1 ? "root's writer took more than 60 s" : "it failed");
    // One bound of waiting in all; a second wait anywhere in the run (the
    // registration's and the first record's, the flag's and the lock's)
    // would take twice as long, and one for every record 10,000 s.
    EXPECT_LT(seconds, 2 * kBoundSeconds) << "1,000 records with both tokens held";
    std::printf("%s: %ld records in %.2f s\n", c.name, kRecords, seconds);

    LogCheck check(1, kRecords);
    readAll(check);
    expectAllOnce(check);
    const std::string said = readFile(errors);
    const std::size_t first = said.find(kNote);
    EXPECT_NE(first, std::string::npos) << "stderr: " << said;
    EXPECT_EQ(said.find(kNote, first + 1), std::string::npos) << "said more than once: " << said;
}

INSTANTIATE_TEST_SUITE_P(OtherUsers, HeldTokensTest,
                         ::testing::Values(HeldTokensCase{"UsersSetsHeldByTheUser", true, false},
                                           HeldTokensCase{"UsersSetsHeldByNobody", true, true},
                                           HeldTokensCase{"RootsSetsHeldByTheUser", false, false},
                                           HeldTokensCase{"RootsSetsHeldByNobody", false, true}),
                         [](const ::testing::TestParamInfo<HeldTokensCase>& param) {
                             return param.param.name;
                         });

// How many rounds the stopped-segmenter test runs: a few, unless
// NIMBAL_STOPPED_HOLDER_ROUNDS asks for more.
int stoppedHolderRounds() {
    const char* asked = std::getenv("NIMBAL_STOPPED_HOLDER_ROUNDS");
    const long rounds = asked != nullptr ? std::strtol(asked, nullptr, 10) : 0;
    return rounds > 0 && rounds <= 10000 ? static_cast<int>(rounds) : 3;
}

// A root segmenter stopped right after its hidden copy appears, while a root
// writer waits out the bound and appends without the lock: once the
// segmenter goes on, the log must still hold, or its segment, every record
// that the writer appended meanwhile. Before, it emptied the log in place and
// took them all away.
TEST_F(ConsoleUserLogTest, StoppedSegmenterKeepsWhatOthersAppended) {
    constexpr long kRecords = 10;
    const int rounds = stoppedHolderRounds();
    long lost = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1) + " of " + std::to_string(rounds));
        removeSetOfKey(flagKey());
        removeSetOfKey(lockKey());
        const long prefilled = prefill(kThreshold + 256 * 1024);
        FolderWatch watch(logs);
        ASSERT_TRUE(watch.watching());

        const auto deadline = Clock::now() + std::chrono::seconds(120);
        pid_t& segmenter = children.emplace_back(startRootWriter(user.uid, 0, ""));
        ASSERT_TRUE(watch.waitFor(isHiddenCopy, deadline)) << "no hidden copy appeared";
        ASSERT_NO_FATAL_FAILURE(stopAndConfirm(segmenter));

        const std::string errors = freshFolder("stopped-stderr") + "/writer.err";
        const pid_t writer = startRootWriter(user.uid, kRecords, errors);
        ASSERT_EQ(waitUntil(writer, deadline), 0) << "the writer hung or failed";
        EXPECT_NE(readFile(errors).find(kNote), std::string::npos);

        ASSERT_EQ(::kill(segmenter, SIGCONT), 0);
        ASSERT_EQ(waitUntil(segmenter, deadline), 0) << "the segmenter hung or failed";
        segmenter = -1;

        LogCheck check(1, kRecords);
        readAll(check);
        lost += check.missingRecords();
        expectAllOnce(check);
        EXPECT_EQ(check.missingPrefill(prefilled), 0);
        EXPECT_LT(fileSize(log), kThreshold) << "the segmentation went through";
    }
    std::printf("%d rounds of a stopped segmenter: %ld records lost\n", rounds, lost);
}

// The console user made the file lock's set, which root's writers accept, and
// removes it while root segmenter A, stopped, holds the lock between naming
// its segment and emptying the log. Root writer B then makes a new set,
// takes the lock as if nobody held it and appends. Before A looked at its
// hold again, it went on and emptied the log, with B's records in it. Now A
// leaves the log alone (as a segmentation cut short), and the next
// segmentation finishes it: every record once.
TEST_F(ConsoleUserLogTest, SetRemovedUnderAStoppedSegmenterCostsNoRecord) {
    constexpr long kRecords = 10;
    constexpr int kRounds = 3;
    for (int round = 0, caught = 0; caught < kRounds && round < 4 * kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        removeSetOfKey(flagKey());
        removeSetOfKey(lockKey());
        const long prefilled = prefill(kThreshold + 256 * 1024);
        ASSERT_NO_FATAL_FAILURE(makeSets(&user));
        FolderWatch watch(logs);
        ASSERT_TRUE(watch.watching());

        const auto deadline = Clock::now() + std::chrono::seconds(120);
        pid_t& segmenter = children.emplace_back(startRootWriter(user.uid, 0, ""));
        ASSERT_TRUE(watch.waitFor(isSegment, deadline)) << "no segment appeared";
        if (!stopIfStillRunning(segmenter) || fileSize(log) < kThreshold) {
            // Stopped too late, after the log was emptied or the segmenter
            // ended: no case to test.
            killAndReap(segmenter);
            continue;
        }
        ++caught;

        const int lockSet = ::semget(lockKey(), 0, 0);
        ASSERT_GE(lockSet, 0);
        const pid_t remover =
            forkRunning([lockSet] { return ::semctl(lockSet, 0, IPC_RMID) == 0 ? 0 : 1; }, &user);
        ASSERT_EQ(waitForChild(remover, 30), 0) << "the creator could not remove its set";

        const pid_t writer = startRootWriter(user.uid, kRecords, "");
        ASSERT_EQ(waitUntil(writer, deadline), 0) << "the second writer hung or failed";

        ASSERT_EQ(::kill(segmenter, SIGCONT), 0);
        ASSERT_EQ(waitUntil(segmenter, deadline), 0) << "the segmenter hung or failed";
        segmenter = -1;
        // The next segmentation finishes what A left, in a second of its own
        // (A's segment has the name of its second).
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        ASSERT_EQ(waitUntil(startRootWriter(user.uid, 0, ""), deadline), 0);

        LogCheck check(1, kRecords);
        readAll(check);
        expectAllOnce(check);
        EXPECT_EQ(check.missingPrefill(prefilled), 0);
    }
}

} // namespace
} // namespace nimbal::test
