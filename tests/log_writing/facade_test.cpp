/*
 * Checks the logging facade from outside by comparing the lines in its log with the calls that
 * were made. Most tests pass a body to inFreshProcess, which hands it the facade; what only the
 * child can see, such as the effective level, comes back as a bool, and the rest is read from the
 * file. Lines are split into ten fields, of which field 1 is the level, 5 the component, 8 the
 * thread id and 9 the message. A setLogLevel call with a sub-domain adds two lines of its own,
 * which the expected counts and indexes include.
 */
#include "forked_run.h"
#include "log_test_support.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/logger.h>
#include <NimbalBridge/orv_binary_semaphore.h>
#include <NimbalBridge/zuda_log_target_default.h>
#include <NimbalBridge/zuda_logging_core.h>

#include "platform/users/user_ids.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nimbal::test::fieldsOf;
using nimbal::test::logOnePerLevel;
using nimbal::test::messagesIn;
using nimbal::test::readLines;

// Project ids for the two semaphore sets, the first used with the home folder and the second with
// the log file. TearDown removes the sets by these pairs and the exit test looks them up by the
// same pairs.
constexpr int kFileFlagId = 0x7fffff9b;
constexpr int kLogLockId = 11;

// The facade is a process singleton whose enable flags only ever grow, so
// each test builds it in a forked child of its own, with a home folder of
// its own: the child drives the facade and reports through its exit status,
// the parent reads the log the child left. The child leaves with _exit, so
// the parent removes the semaphore sets it left behind.
class FacadeTest : public nimbal::test::FreshHomeTest {
protected:
    void TearDown() override {
        // The sets go first, while the home folder and the log still exist: a key made by ftok
        // depends on the file at the path, so it cannot be made once that is gone.
        nimbal::test::removeSemaphoreSet(home, kFileFlagId);
        nimbal::test::removeSemaphoreSet(logPath(), kLogLockId);
        nimbal::test::FreshHomeTest::TearDown();
    }

    // Exit status 0 when `body` returned true.
    int inFreshProcess(const std::function<bool(Logger&)>& body) const {
        // getInstance is called inside the child, so the facade is built there. Calling it in the
        // parent first would hand each later child a copy that is already set up.
        return nimbal::test::runForked([&] { return body(*Logger::getInstance()) ? 0 : 1; });
    }

    std::string logPath() const { return logsFolder + "/Tamis.log"; }
    std::vector<std::string> lines() const { return readLines(logPath()); }
};

TEST_F(FacadeTest, NothingIsWrittenBeforeTheFirstSetLogLevel) {
    const int status = inFreshProcess([this](Logger& logger) {
        // None of these records may reach the log, although the level already reads INFO: the
        // enable flags are still off.
        logOnePerLevel(logger);
        const bool before = logger.getCurrentLogLevel() == zuda::LEVEL_INFO;
        logger.setLogLevel(4, "nimbalEventDispatcher", nullptr);
        logger.logError("Native-Utils", "error %d", 1);
        logger.logDebug("Native-Utils", "debug %d", 1);
        return before && logger.getLogFilePath() == logPath();
    });
    ASSERT_EQ(status, 0);
    const auto written = lines();
    // Two lines come from setLogLevel and one from logError. The debug record is missing because
    // verbosity 4 starts at INFO.
    ASSERT_EQ(written.size(), 3U);
    // The parent never learns the child's process id, so the first line supplies it and the error
    // line must agree.
    const std::string pid = fieldsOf(written[0])[2];
    for (std::size_t i = 0; i < 2; ++i) {
        const auto fields = fieldsOf(written[i]);
        EXPECT_EQ(fields[1], "[INFO]");
        EXPECT_EQ(fields[3], "RXL");
        EXPECT_EQ(fields[4], "nimbalEventDispatcher");
        EXPECT_EQ(fields[5], "nimbalEventDispatcher");
        EXPECT_EQ(fields[6], "");
        EXPECT_EQ(fields[7], "");
    }
    EXPECT_EQ(fieldsOf(written[0])[9], "Build Version - 10.0.0.163");
    EXPECT_EQ(fieldsOf(written[1])[9], "Logging Level verbosity Set  to 4");
    const auto error = fieldsOf(written[2]);
    EXPECT_EQ(error[1], "[ERROR]");
    EXPECT_EQ(error[2], pid);
    EXPECT_EQ(error[5], "Native-Utils");
    EXPECT_EQ(error[9], "error 1");
    // On Linux the main thread's id equals the process id, so both fields can be compared with the
    // same text.
    EXPECT_EQ(error[8], pid) << "the main thread's id";
}

// `count` threads that run `body` with their number, joined at the end.
class LoggingThreads {
public:
    // The threads start here and are joined only in the destructor, so whatever `body` refers to
    // must outlive this object.
    LoggingThreads(int count, const std::function<void(int)>& body) {
        threads_.reserve(static_cast<std::size_t>(count));
        for (int thread = 0; thread < count; ++thread) {
            threads_.emplace_back(body, thread);
        }
    }
    LoggingThreads(const LoggingThreads&) = delete;
    LoggingThreads& operator=(const LoggingThreads&) = delete;
    ~LoggingThreads() {
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

private:
    std::vector<std::thread> threads_;
};

// Threads that log at once have their records written in each other's
// turns; each line still names the thread that logged it, and each thread's
// records keep their order.
TEST_F(FacadeTest, ThreadsLoggingAtOnceEachNameTheirOwnThreadInOrder) {
    constexpr int kThreads = 4;
    constexpr int kRecords = 500;
    const int status = inFreshProcess([](Logger& logger) {
        logger.setLogLevel(4, "threads", nullptr);
        // The object is destroyed before the lambda returns, so all threads are joined before the
        // child leaves with _exit, which would cut them off.
        const LoggingThreads threads(kThreads, [&logger](int /*thread*/) {
            // The thread puts its own id into the message, which lets the parent compare it with
            // the id in field 8.
            const long self = ::gettid();
            for (int n = 0; n < kRecords; ++n) {
                logger.logInfo("Test", "%ld %d", self, n);
            }
        });
        return true;
    });
    ASSERT_EQ(status, 0);
    const auto written = lines();
    // 2 + 4 * 500 = 2002 lines, the first two written by setLogLevel.
    ASSERT_EQ(written.size(), 2U + kThreads * kRecords);
    std::map<std::string, int> nextOf;
    for (std::size_t i = 2; i < written.size(); ++i) {
        const auto fields = fieldsOf(written[i]);
        const std::string& message = fields[9];
        const std::string thread = message.substr(0, message.find(' '));
        EXPECT_EQ(fields[8], thread) << written[i];
        // A thread not seen before starts at 0, and each line must carry the next number of its
        // own thread. A lost, repeated or swapped record breaks the count, while lines of
        // different threads may mix freely.
        EXPECT_EQ(message.substr(thread.size() + 1), std::to_string(nextOf[thread]++))
            << written[i];
    }
    EXPECT_EQ(nextOf.size(), static_cast<std::size_t>(kThreads));
}

// A fork while other threads hand records in must leave the child free to
// log, and must not have the child write the parent's records again.
TEST_F(FacadeTest, ForksWhileThreadsLogLeaveEveryRecordOnce) {
    static constexpr int kThreads = 3;
    static constexpr int kRecords = 3000;
    static constexpr int kChildren = 20;
    const int status = inFreshProcess([](Logger& logger) {
        logger.setLogLevel(4, "forks", nullptr);
        // Held in an optional so that the threads can be joined at a chosen point, after the last
        // fork and before the body returns.
        std::optional<LoggingThreads> threads;
        threads.emplace(kThreads, [&logger](int thread) {
            for (int n = 0; n < kRecords; ++n) {
                logger.logInfo("Test", "parent %d %d", thread, n);
            }
        });
        bool childrenLogged = true;
        for (int child = 0; child < kChildren; ++child) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Only the forking thread exists in the child, so a lock that another thread held
                // at the fork would never be released here and this call would hang. The child
                // then leaves with _exit, since the destructor of `threads` would try to join
                // threads it does not have.
                logger.logInfo("Test", "child %d", child);
                ::_exit(0);
            }
            // The wait stands on the left of &&, so each child is waited for even after an earlier
            // one failed. A hung child shows up after 20 seconds.
            childrenLogged = nimbal::test::waitForChild(pid, 20) == 0 && childrenLogged;
        }
        threads.reset();
        return childrenLogged;
    });
    ASSERT_EQ(status, 0) << "a child hung or failed";
    std::map<std::string, int> seen;
    for (const std::string& message : messagesIn(logPath())) {
        ++seen[message];
    }
    for (int t = 0; t < kThreads; ++t) {
        // All 3 * 3000 parent messages must be there exactly once. A missing one reads as 0 from
        // the map, and one that a child wrote again reads as 2.
        for (int n = 0; n < kRecords; ++n) {
            const std::string message = "parent " + std::to_string(t) + " " + std::to_string(n);
            ASSERT_EQ(seen[message], 1) << message;
        }
    }
    for (int child = 0; child < kChildren; ++child) {
        EXPECT_EQ(seen["child " + std::to_string(child)], 1) << child;
    }
}

// One row of the table: the verbosity given, the level the facade then reports, and the messages
// left in the log after one record per level.
struct VerbosityCase {
    int verbosity;
    int level;
    std::vector<std::string> written;
};

class FacadeVerbosityTest : public FacadeTest,
                            public ::testing::WithParamInterface<VerbosityCase> {};

TEST_P(FacadeVerbosityTest, VerbositySetsTheTargetLevelAndTheEnabledLevels) {
    const VerbosityCase& c = GetParam();
    const int status = inFreshProcess([&](Logger& logger) {
        // A null sub-domain keeps the two lines about build and verbosity out of the log, so it
        // holds only the messages of the table.
        logger.setLogLevel(c.verbosity, nullptr, nullptr);
        logOnePerLevel(logger);
        return logger.getCurrentLogLevel() == c.level;
    });
    EXPECT_EQ(status, 0) << "effective level";
    EXPECT_EQ(messagesIn(logPath()), c.written);
}

const std::vector<std::string> kFromInfo = {"info", "warn", "error", "fatal"};

// From 1 to 6 the level is 70 - 10 * verbosity, so 2 gives 50 and 6 gives 10. The values 0 and 9
// lie outside that range and act like 4, which is level 30.
INSTANTIATE_TEST_SUITE_P(
    Table, FacadeVerbosityTest,
    ::testing::Values(VerbosityCase{1, 60, {"fatal"}}, VerbosityCase{2, 50, {"error", "fatal"}},
                      VerbosityCase{3, 40, {"warn", "error", "fatal"}},
                      VerbosityCase{4, 30, kFromInfo},
                      VerbosityCase{5, 20, {"debug", "info", "warn", "error", "fatal"}},
                      VerbosityCase{6, 10, {"trace", "debug", "info", "warn", "error", "fatal"}},
                      VerbosityCase{0, 30, kFromInfo}, VerbosityCase{9, 30, kFromInfo}));

// A second target under the facade's identifier, at level TRACE, sees every
// record the facade builds, whether or not the facade's own target writes it.
class Eavesdropper {
public:
    // File and level are set before the target is registered, so the first record it receives
    // already goes to the right place.
    explicit Eavesdropper(const std::string& folder) : target("RXL") {
        target.setLogFile("Extra.log", folder.c_str());
        target.setLogLevel(zuda::LEVEL_TRACE);
        zuda::LoggingCore::getInstance()->registerTarget(&target);
    }
    Eavesdropper(const Eavesdropper&) = delete;
    Eavesdropper& operator=(const Eavesdropper&) = delete;
    // The core was given the address of the member, so the target is unregistered before it is
    // destroyed. This is also why the class cannot be copied.
    ~Eavesdropper() { zuda::LoggingCore::getInstance()->unregisterTarget(&target); }

private:
    zuda::LogTargetDefault target;
};

TEST_F(FacadeTest, EnableFlagsStayOnWhenTheVerbosityDrops) {
    const std::string extra = nimbal::test::freshFolder("extra");
    const int status = inFreshProcess([&](Logger& logger) {
        Eavesdropper eavesdropper(extra);
        logger.setLogLevel(6, nullptr, nullptr);
        // The drop to 2 raises the target's level to ERROR but leaves the debug flag that
        // verbosity 6 switched on. The debug record is therefore still built, and only the second
        // target writes it.
        logger.setLogLevel(2, nullptr, nullptr);
        logger.logDebug("Test", "built but not written");
        return logger.getCurrentLogLevel() == zuda::LEVEL_ERROR;
    });
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(lines().empty()) << "the target at ERROR refuses the record";
    EXPECT_EQ(messagesIn(extra + "/Extra.log"), std::vector<std::string>{"built but not written"});
}

TEST_F(FacadeTest, DisabledLevelBuildsNoRecordAtAll) {
    const std::string extra = nimbal::test::freshFolder("extra");
    const int status = inFreshProcess([&](Logger& logger) {
        Eavesdropper eavesdropper(extra);
        // Verbosity 2 is the first one set, so the debug flag was never on. The second target
        // would accept the record at TRACE, and its absence there shows that none was built.
        logger.setLogLevel(2, nullptr, nullptr);
        logger.logDebug("Test", "never built");
        logger.logError("Test", "built");
        return true;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(messagesIn(extra + "/Extra.log"), std::vector<std::string>{"built"});
}

TEST_F(FacadeTest, ContextChangesOnlyWithTextsThatAreGiven) {
    const int status = inFreshProcess([](Logger& logger) {
        logger.setLogLevel(4, "first", nullptr);
        logger.setLogLevel(4, nullptr, "session-2");
        logger.logInfo("Test", "kept");
        logger.setLogLevel(9, "second", nullptr);
        logger.logInfo("Test", "odd verbosity");
        return logger.getCurrentLogLevel() == zuda::LEVEL_INFO;
    });
    ASSERT_EQ(status, 0);
    const auto written = lines();
    // Two lines for "first", one for "kept", two for "second" and one for "odd verbosity" make
    // six. The call with "session-2" adds none.
    ASSERT_EQ(written.size(), 6U) << "a null sub-domain writes no lines";
    const auto kept = fieldsOf(written[2]);
    EXPECT_EQ(kept[2], "session-2");
    EXPECT_EQ(kept[4], "first");
    EXPECT_EQ(kept[9], "kept");
    // The line names the number as it was given, although 9 takes effect as INFO.
    EXPECT_EQ(fieldsOf(written[4])[9], "Logging Level verbosity Set  to 9");
    EXPECT_EQ(fieldsOf(written[5])[4], "second");
}

TEST_F(FacadeTest, TraceMarkerOfTheLogFileEnablesEverything) {
    nimbal::test::makeFolders(logsFolder);
    // The marker counts by being there, so an empty file is enough.
    nimbal::test::writeFile(logsFolder + "/Tamis.trace", "");
    const int status = inFreshProcess([](Logger& logger) {
        // Built with the default file name, so Tamis.trace counts only from
        // the first setLogLevel on.
        const bool atConstruction = logger.getCurrentLogLevel() == zuda::LEVEL_INFO;
        // Verbosity 4 alone would give INFO; with the marker present it gives TRACE and the trace
        // and debug records are written too.
        logger.setLogLevel(4, nullptr, nullptr);
        logOnePerLevel(logger);
        return atConstruction && logger.getCurrentLogLevel() == zuda::LEVEL_TRACE;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(messagesIn(logPath()),
              (std::vector<std::string>{"trace", "debug", "info", "warn", "error", "fatal"}));
}

TEST_F(FacadeTest, FormattedMessagesAreCutAt1022Characters) {
    const std::string text(2000, 'm');
    const int status = inFreshProcess([&](Logger& logger) {
        logger.setLogLevel(4, nullptr, nullptr);
        logger.logInfo("Test", "%s", text.c_str());
        // The same 2000 characters go through both calls: the formatted one keeps 1022 of them,
        // the simple one keeps them all.
        logger.logSimpleMessage(("INFO|||UI|||" + text).c_str());
        return true;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(messagesIn(logPath()), (std::vector<std::string>{text.substr(0, 1022), text}))
        << "user-interface messages are not cut";
}

// A cut that falls inside a UTF-8 character drops that character whole, so
// that the line stays within 1,022 bytes and holds no partial one; a message
// that is not UTF-8 is cut at the byte limit as ever.
TEST_F(FacadeTest, FormattedMessagesAreCutOnAWholeCharacter) {
    // The leading "a" shifts the 2-byte characters so that one straddles the limit: 1 + 510 * 2 =
    // 1021, and the next would end at byte 1023. The others need no shift, as 340 * 3 and 255 * 4
    // both give 1020 and the next character would pass 1022.
    std::string twoByte = "a";
    std::string threeByte;
    std::string fourByte;
    for (int i = 0; i < 600; ++i) {
        twoByte += "\xc3\xa9";          // é
        threeByte += "\xe2\x82\xac";    // €
        fourByte += "\xf0\x9f\x99\x82"; // 🙂
    }
    // Not UTF-8: a byte that begins no character, before the cut.
    const std::string notUtf8 = "\xff" + twoByte;
    // Not UTF-8 at the cut: a lead byte at byte 1,021 that nothing completes.
    const std::string danglingLead = std::string(1021, 'b') + "\xc3" + std::string(100, 'c');
    // 1020 + 2 = 1022, so the last 2-byte character just fits and only the "e" is dropped.
    const std::string onTheLimit = std::string(1020, 'd') + "\xc3\xa9" + "e";
    // The order must match the `expected` table below, which is read by the same index.
    const std::vector<const std::string*> texts{&twoByte, &threeByte,    &fourByte,
                                                &notUtf8, &danglingLead, &onTheLimit};
    const int status = inFreshProcess([&](Logger& logger) {
        logger.setLogLevel(4, nullptr, nullptr);
        for (const std::string* text : texts) {
            logger.logInfo("Test", "%s", text->c_str());
        }
        return true;
    });
    ASSERT_EQ(status, 0);
    const std::vector<std::string> written = messagesIn(logPath());
    ASSERT_EQ(written.size(), 6U);
    // Compared by size first: a failure that printed both texts would fill pages.
    const struct {
        std::size_t kept;
        const char* what;
    } expected[] = {{1021, "\"a\" and 510 of the 2-byte characters"},
                    {1020, "340 of the 3-byte characters"},
                    {1020, "255 of the 4-byte characters"},
                    {1022, "not UTF-8: cut at the byte limit"},
                    {1022, "not UTF-8 at the cut: cut at the byte limit"},
                    {1022, "a character that ends on the limit is kept"}};
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(written[i].size(), expected[i].kept) << expected[i].what;
        // The kept part must be an unchanged beginning of the input, so nothing may be put in
        // place of the dropped bytes.
        EXPECT_TRUE(written[i] == texts[i]->substr(0, expected[i].kept)) << expected[i].what;
    }
}

TEST_F(FacadeTest, SimpleMessagesAreSplitAtTheirSeparators) {
    // Written right after construction: these messages consult no enable
    // flag, only the target's level (INFO).
    const char* const texts[] = {
        "WARN|||UI|||Clicked", "Verbose|||UI|||x",         "ERROR|||Installer|||Disk full",
        "warn|||UI|||lower",   "DEBUG|||UI|||hidden",      "FATAL|||A|||B|||C",
        "plain text",          "ERROR|||only one",         "",
        "|||UI|||no level",    "INFO||||||empty component"};
    const int status = inFreshProcess([&](Logger& logger) {
        for (const char* text : texts) {
            logger.logSimpleMessage(text);
        }
        // A null text is accepted and writes no line.
        logger.logSimpleMessage(nullptr);
        return true;
    });
    ASSERT_EQ(status, 0);
    // Only the first two separators split, so "FATAL|||A|||B|||C" has component A and message
    // "B|||C". With one separator the text is level and message, with none it is all message. A
    // level that is missing, unknown or in small letters counts as INFO.
    const struct {
        const char* level;
        const char* component;
        const char* message;
    } expected[] = {{"[WARN]", "UI", "Clicked"},
                    {"[INFO]", "UI", "x"},
                    {"[ERROR]", "Installer", "Disk full"},
                    {"[INFO]", "UI", "lower"},
                    {"[FATAL]", "A", "B|||C"},
                    {"[INFO]", "", "plain text"},
                    {"[ERROR]", "", "only one"},
                    {"[INFO]", "", ""},
                    {"[INFO]", "UI", "no level"},
                    {"[INFO]", "", "empty component"}};
    const auto written = lines();
    // Eleven texts and the null give ten lines: the DEBUG text lies below the target's level and
    // the null writes nothing.
    ASSERT_EQ(written.size(), std::size(expected));
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto fields = fieldsOf(written[i]);
        EXPECT_EQ(fields[1], expected[i].level) << written[i];
        EXPECT_EQ(fields[5], expected[i].component) << written[i];
        EXPECT_EQ(fields[9], expected[i].message) << written[i];
    }
}

// An empty handler is needed because the default action of SIGALRM ends the process, while an
// ignored signal would not interrupt the wait.
void ignoreAlarm(int) {}

// A flag that another holds for good costs the record only the bounded
// wait; the call still reports that the flag was not taken.
TEST_F(FacadeTest, RecordGoesOutWithoutTheFileOperationFlagThatCannotBeTaken) {
    ORVBinarySemaphore flag;
    nimbal::test::makeFolders(home);
    ASSERT_TRUE(flag.create(home.c_str(), kFileFlagId));
    // The parent takes the flag before it forks and holds it until the child has ended, so the
    // child cannot get it at any time.
    ASSERT_TRUE(flag.signal());
    const int status = inFreshProcess([](Logger& logger) {
        // The wait for the flag, which this process's parent holds, is
        // interrupted by the alarm and goes on for the time that is left.
        struct sigaction action {};
        action.sa_handler = ignoreAlarm;
        ::sigaction(SIGALRM, &action, nullptr);
        struct itimerval timer {};
        // The alarm comes once, after 0.1 seconds, because the repeat interval stays zero.
        timer.it_value.tv_usec = 100000;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
        // The result is negated: the call must return false for the flag it missed, which makes
        // the child's status 0. The record itself is checked in the log.
        return !logger.sendMessageToZUDALogger(zuda::LEVEL_FATAL, "s", "d", "sd", "c", "", "",
                                               "written anyway");
    });
    // The child is done, so the parent can give the flag back and remove it.
    EXPECT_TRUE(flag.release());
    EXPECT_TRUE(flag.finalize());
    EXPECT_EQ(status, 0) << "sendMessageToZUDALogger reports the flag it could not take";
    EXPECT_EQ(messagesIn(logPath()), std::vector<std::string>{"written anyway"});
}

bool semaphoreSetExists(const std::string& path, int projectId) {
    const key_t key = ::ftok(path.c_str(), projectId);
    // With a count and flags of 0, semget only looks for an existing set and creates none. A path
    // for which ftok has no key counts as having no set.
    return key != static_cast<key_t>(-1) && ::semget(key, 0, 0) >= 0;
}

TEST_F(FacadeTest, ExitReleasesTheFlagAndTheLogLock) {
    // Uses runForked directly, because inFreshProcess ends in _exit, which skips the clean-up at
    // exit that is tested here.
    const int status = nimbal::test::runForked([] {
        Logger::getInstance()->logSimpleMessage("INFO|||Test|||before exit");
        // exit runs the static destructors and atexit handlers and does not come back; the return
        // after it only gives the lambda its int result.
        std::exit(0);
        return 1;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(messagesIn(logPath()), std::vector<std::string>{"before exit"});
    EXPECT_FALSE(semaphoreSetExists(home, kFileFlagId));
    EXPECT_FALSE(semaphoreSetExists(logPath(), kLogLockId));
}

// Code that runs after the facade at exit (an atexit handler registered
// before it, a host's static destructor) may still log; it must not crash.
void logAfterTheFacadeIsGone() {
    // One call each for the formatted message, the level change and the simple message, since each
    // enters the facade by a different method.
    Logger::getInstance()->logInfo("Test", "after the facade");
    Logger::getInstance()->setLogLevel(6, "Test", nullptr);
    Logger::getInstance()->logSimpleMessage("INFO|||Test|||after the facade");
}

TEST_F(FacadeTest, LoggingAfterTheFacadeIsGoneDropsTheRecords) {
    const int status = nimbal::test::runForked([] {
        // Exit handlers and static destructors run in reverse order of registration. Registered
        // before the first getInstance, this handler runs after the facade has been destroyed.
        std::atexit(logAfterTheFacadeIsGone);
        Logger::getInstance()->logSimpleMessage("INFO|||Test|||before exit");
        std::exit(0);
        return 1;
    });
    // A crash in the handler would give 128 plus the signal number instead of 0.
    ASSERT_EQ(status, 0);
    EXPECT_EQ(messagesIn(logPath()), std::vector<std::string>{"before exit"});
}

TEST_F(FacadeTest, RootMakesTheLogsFolderForTheHomesOwnerWhoCanThenLog) {
    NIMBAL_REQUIRE_ROOT();
    const auto nobody = nimbal::platform::userIdOfName("nobody");
    ASSERT_TRUE(nobody.has_value());
    // The home folder belongs to nobody while the child below still runs as root, so the owner of
    // the new folders shows whom they were made for.
    ASSERT_EQ(::chown(home.c_str(), *nobody, 65534), 0);
    ASSERT_EQ(inFreshProcess([](Logger& logger) {
                  logger.logSimpleMessage("INFO|||Root|||from root");
                  return true;
              }),
              0);
    // Both levels are checked, since the parent folder is made on the way to the logs folder and
    // needs the same owner and mode.
    for (const std::string& made : {home + "/Library", logsFolder}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        EXPECT_EQ(st.st_uid, *nobody) << made;
        EXPECT_EQ(st.st_mode & 07777, 0700U) << made;
    }
    const int asNobody = nimbal::test::runForked([&] {
        // The group changes first: once the user id is no longer root, the process may not change
        // its group. Status 10 tells this failure apart from one in the logging.
        if (::setgid(65534) != 0 || ::setuid(*nobody) != 0) {
            return 10;
        }
        nimbal::platform::test_seam::pretendConsoleUser(*nobody);
        Logger::getInstance()->logSimpleMessage("INFO|||User|||from the user");
        return 0;
    });
    ASSERT_EQ(asNobody, 0);
    // The second message shows that the user can also append to the log file that root created.
    EXPECT_EQ(messagesIn(logPath()), (std::vector<std::string>{"from root", "from the user"}));
}

} // namespace
