#include "forked_run.h"
#include "journal_listener.h"
#include "log_test_support.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"
#include "util_system/private_mounts.h"

#include <NimbalBridge/logger.h>

#include "logging/writing/journal_mirror.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using nimbal::test::fieldsOf;
using nimbal::test::JournalEntry;
using nimbal::test::JournalListener;
using nimbal::test::logOnePerLevel;
using nimbal::test::readLines;

constexpr int kFileFlagId = 0x7fffff9b;
constexpr int kLogLockId = 11;
constexpr const char* kJournalFolder = "/run/systemd/journal";
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";
constexpr const char* kSkipped = "Found access/device token. Log skipped.";

// How a child process is told to mirror: the variable (nothing: unset) and
// the text of the machine's settings file (nothing: no file).
struct Switches {
    std::optional<std::string> variable;
    std::optional<std::string> settings;
    mode_t settingsMode = 0644;
};

// Each test logs through the facade in a forked child of its own, whose
// journal is a socket of the test's own at the journal's path, in a mount
// namespace of the test's own.
class JournalMirrorTest : public nimbal::test::FreshHomeTest {
protected:
    void TearDown() override {
        nimbal::test::removeSemaphoreSet(home, kFileFlagId);
        nimbal::test::removeSemaphoreSet(logPath(), kLogLockId);
        nimbal::test::FreshHomeTest::TearDown();
    }

    // A folder of the test's own at the journal's place; false, with the
    // reason, where the system refuses.
    bool ownJournalFolder(std::string& why) {
        if (!nimbal::test::enterPrivateMountNamespace(why)) {
            return false;
        }
        journalMount.emplace(nimbal::test::TestMount::memory("/run/systemd"));
        if (!journalMount->mounted()) {
            why = journalMount->error();
            return false;
        }
        return ::mkdir(kJournalFolder, 0755) == 0;
    }

    // Exit status of the child that applied `switches` and ran `body` with
    // the facade at verbosity 6; what it wrote to standard error goes to
    // `errors`.
    int logInChild(const Switches& switches, const std::function<void(Logger&)>& body,
                   const std::function<void()>& beforeFirstRecord = {}) {
        const std::string settingsPath = home + "/log.conf";
        if (switches.settings) {
            std::ofstream(settingsPath) << *switches.settings;
            ::chmod(settingsPath.c_str(), switches.settingsMode);
        }
        const std::string errorsPath = home + "/stderr";
        const int status = nimbal::test::runForked([&] {
            const int errorsFile = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(errorsFile, STDERR_FILENO);
            if (switches.variable) {
                ::setenv("NIMBAL_LOG_JOURNAL", switches.variable->c_str(), 1);
            } else {
                ::unsetenv("NIMBAL_LOG_JOURNAL");
            }
            zuda::detail::test_seam::useJournalSettingsFile(settingsPath);
            if (beforeFirstRecord) {
                beforeFirstRecord();
            }
            Logger& logger = *Logger::getInstance();
            logger.setLogLevel(6, "Mirror", nullptr);
            body(logger);
            std::fflush(stderr);
            return 0;
        });
        errors = readLines(errorsPath);
        return status;
    }

    std::string logPath() const { return logsFolder + "/Tamis.log"; }

    std::optional<nimbal::test::TestMount> journalMount;
    std::vector<std::string> errors;
};

#define REQUIRE_OWN_JOURNAL()                                                                      \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!ownJournalFolder(why_)) {                                                             \
            GTEST_SKIP() << "needs a journal socket of the test's own: " << why_;                  \
        }                                                                                          \
    } while (false)

std::string nameOfEffectiveUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(::geteuid());
}

// The entry carries what the line carries, field by field, and the level as
// journalctl reads priorities.
TEST_F(JournalMirrorTest, EachRecordCarriesItsLineFieldsAndThePriorityOfItsLevel) {
    REQUIRE_OWN_JOURNAL();
    JournalListener journal(kJournalSocket);
    ASSERT_TRUE(journal.listening()) << journal.error();
    ASSERT_EQ(logInChild({"1", std::nullopt}, logOnePerLevel), 0);

    const auto lines = readLines(logPath());
    const auto entries = journal.entries();
    ASSERT_EQ(lines.size(), 8U) << "the two set-up lines and one per level";
    ASSERT_EQ(entries.size(), lines.size());
    const std::vector<std::string> priorities = {"6", "6", "7", "7", "6", "4", "3", "2"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = fieldsOf(lines[i]);
        JournalEntry expected = {
            {"MESSAGE", line[9]},           {"PRIORITY", priorities[i]},
            {"SYSLOG_IDENTIFIER", line[3]}, {"NIMBAL_SESSION", line[2]},
            {"NIMBAL_DOMAIN", line[3]},     {"NIMBAL_SUB_DOMAIN", line[4]},
            {"NIMBAL_COMPONENT", line[5]},  {"NIMBAL_THREAD", line[8]},
            {"NIMBAL_LOG_FILE", logPath()}, {"NIMBAL_CONSOLE_USER", nameOfEffectiveUser()}};
        EXPECT_EQ(entries[i], expected) << lines[i];
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The message goes out as the file has it: scrubbed, cut, and with its
// line feeds in one entry.
TEST_F(JournalMirrorTest, TheMessageIsTheFilesScrubbedCutAndWhole) {
    REQUIRE_OWN_JOURNAL();
    JournalListener journal(kJournalSocket);
    ASSERT_TRUE(journal.listening()) << journal.error();
    const std::string longMessage(3000, 'x');
    ASSERT_EQ(logInChild({"1", std::nullopt},
                         [&](Logger& logger) {
                             logger.logInfo("Test", "token eyJhbGci.eyJzdWIi.sig");
                             logger.logInfo("Test", "%s", longMessage.c_str());
                             logger.logInfo("Test", "first\nsecond\n  third");
                         }),
              0);
    const auto entries = journal.entries();
    ASSERT_EQ(entries.size(), 5U);
    EXPECT_EQ(entries[2].at("MESSAGE"), kSkipped);
    EXPECT_EQ(entries[2].at("PRIORITY"), "4") << "a scrubbed record shows as WARN";
    const auto lines = readLines(logPath());
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(entries[3].at("MESSAGE"), fieldsOf(lines[3])[9]);
    EXPECT_EQ(entries[3].at("MESSAGE"), std::string(1022, 'x'));
    EXPECT_EQ(entries[4].at("MESSAGE"), "first\nsecond\n  third");
}

struct SwitchCase {
    const char* name;
    Switches switches;
    bool mirrored;
};

// Off unless asked for; the environment decides for one process over what
// the machine's file says; a file that others may write decides nothing.
TEST_F(JournalMirrorTest, TheSwitchIsOffByDefaultOnByTheFileAndTheEnvironmentWins) {
    REQUIRE_OWN_JOURNAL();
    const std::vector<SwitchCase> cases = {
        {"nothing set", {std::nullopt, std::nullopt}, false},
        {"file on", {std::nullopt, "# machine\n[Log]\nJournal = yes\n"}, true},
        {"file off", {std::nullopt, "Journal=no\n"}, false},
        {"last setting wins", {std::nullopt, "Journal=yes\nJournal=no\n"}, false},
        {"variable on", {"1", std::nullopt}, true},
        {"variable off over file on", {"0", "Journal=yes\n"}, false},
        {"variable on over file off", {"1", "Journal=no\n"}, true},
        {"variable unreadable, file decides", {"maybe", "Journal=yes\n"}, true},
        {"file writable by others", {std::nullopt, "Journal=yes\n", 0666}, false},
    };
    for (const SwitchCase& row : cases) {
        SCOPED_TRACE(row.name);
        ::unlink((home + "/log.conf").c_str());
        JournalListener journal(kJournalSocket);
        ASSERT_TRUE(journal.listening()) << journal.error();
        ASSERT_EQ(logInChild(row.switches, [](Logger& logger) { logger.logInfo("Test", "m"); }), 0);
        EXPECT_EQ(journal.entries().size(), row.mirrored ? 3U : 0U);
        EXPECT_EQ(readLines(logPath()).size() % 3, 0U) << "every record is in the file";
        nimbal::test::removeSemaphoreSet(home, kFileFlagId);
        nimbal::test::removeSemaphoreSet(logPath(), kLogLockId);
        ::unlink(logPath().c_str());
    }
}

// A journal that is not there, or that never reads, costs the file nothing:
// every record is written, the run does not wait for the journal, and
// standard error says once that records were not mirrored.
TEST_F(JournalMirrorTest, AJournalMissingOrNeverReadCostsTheFileNothing) {
    REQUIRE_OWN_JOURNAL();
    constexpr int kRecords = 3000;
    const auto logMany = [](Logger& logger) {
        for (int n = 0; n < kRecords; ++n) {
            logger.logInfo("Test", "record %d", n);
        }
    };
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "a journal that never reads" : "no journal");
        std::optional<JournalListener> journal;
        if (listening) {
            journal.emplace(kJournalSocket);
            ASSERT_TRUE(journal->listening()) << journal->error();
        }
        ASSERT_EQ(logInChild({"1", std::nullopt}, logMany), 0);
        EXPECT_EQ(readLines(logPath()).size(), 2U + kRecords);
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_EQ(errors[0].rfind("nimbal: log: records not mirrored to the journal: ", 0), 0U)
            << errors[0];
        if (journal) {
            const auto arrived = journal->entries().size();
            EXPECT_GT(arrived, 0U);
            EXPECT_LT(arrived, 2U + kRecords) << "the queue filled up; the writer went on";
        }
        nimbal::test::removeSemaphoreSet(home, kFileFlagId);
        nimbal::test::removeSemaphoreSet(logPath(), kLogLockId);
        ::unlink(logPath().c_str());
        ::unlink(kJournalSocket);
    }
}

// A journal that restarts, its old socket gone and a new one at its path,
// gets the records that come after the restart.
TEST_F(JournalMirrorTest, AJournalThatRestartsGetsTheRecordsAfterTheRestart) {
    REQUIRE_OWN_JOURNAL();
    // Both journals live in the child: the parent's copy of a socket would
    // keep the first one alive.
    std::optional<JournalListener> first;
    const auto restartBetween = [&](Logger& logger) {
        logger.logInfo("Test", "before");
        const std::size_t before = first->entries().size();
        first.reset();
        JournalListener second(kJournalSocket);
        logger.logInfo("Test", "after");
        auto after = second.entries();
        // The child reports through its exit status.
        ::_exit(before == 3 && after.size() == 1 && after[0]["MESSAGE"] == "after" ? 0 : 1);
    };
    EXPECT_EQ(logInChild({"1", std::nullopt}, restartBetween,
                         [&first] { first.emplace(kJournalSocket); }),
              0);
    EXPECT_EQ(readLines(logPath()).size(), 4U);
}

// journald of the test's own, in the test's mount namespace: its sockets in
// /run/systemd/journal and its files in /run/log/journal, both on tmpfs
// mounts of the test's own, so that nothing reaches the machine's journal.
class PrivateJournald {
public:
    PrivateJournald() {
        const std::string program = "/lib/systemd/systemd-journald";
        if (::access(program.c_str(), X_OK) != 0) {
            why_ = program + " is not installed (package systemd)";
            return;
        }
        for (const char* folder : {"/run/log", "/var/log/journal"}) {
            struct stat status {};
            if (::stat(folder, &status) == 0) {
                mounts_.push_back(nimbal::test::TestMount::memory(folder));
                if (!mounts_.back().mounted()) {
                    why_ = mounts_.back().error();
                    return;
                }
            }
        }
        pid_ = nimbal::test::spawnChild({program});
        for (int wait = 0; wait < 100 && ::access(kJournalSocket, W_OK) != 0; ++wait) {
            ::usleep(50 * 1000);
        }
        if (::access(kJournalSocket, W_OK) != 0) {
            why_ = "journald did not open its socket";
        }
    }
    PrivateJournald(const PrivateJournald&) = delete;
    PrivateJournald& operator=(const PrivateJournald&) = delete;
    ~PrivateJournald() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            nimbal::test::waitForChild(pid_, 10);
        }
    }

    const std::string& why() const { return why_; }

private:
    std::vector<nimbal::test::TestMount> mounts_;
    pid_t pid_ = -1;
    std::string why_;
};

// journald keeps the records as they were sent: read back with journalctl,
// each one matches its line field by field.
TEST_F(JournalMirrorTest, JournaldKeepsTheRecordsFieldByField) {
    REQUIRE_OWN_JOURNAL();
    const std::string journalctl = nimbal::test::systemProgram("journalctl");
    const PrivateJournald journald;
    if (journalctl.empty() || !journald.why().empty()) {
        GTEST_SKIP() << "no journald of the test's own: "
                     << (journalctl.empty() ? "journalctl is missing" : journald.why());
    }
    ASSERT_EQ(logInChild({"1", std::nullopt}, logOnePerLevel), 0);
    const auto lines = readLines(logPath());
    ASSERT_EQ(lines.size(), 8U);
    const std::string session = fieldsOf(lines[0])[2];
    ASSERT_EQ(nimbal::test::runCommand({journalctl, "--sync"}), 0);
    std::string json;
    ASSERT_EQ(nimbal::test::runCommand({journalctl, "-o", "json", "-t", fieldsOf(lines[0])[3],
                                        "NIMBAL_SESSION=" + session},
                                       &json),
              0);
    const std::vector<std::string> priorities = {"6", "6", "7", "7", "6", "4", "3", "2"};
    std::istringstream entries(json);
    std::size_t i = 0;
    for (std::string entry; std::getline(entries, entry) && i < lines.size(); ++i) {
        const auto read = nlohmann::json::parse(entry);
        const auto line = fieldsOf(lines[i]);
        EXPECT_EQ(read.value("MESSAGE", ""), line[9]);
        EXPECT_EQ(read.value("PRIORITY", ""), priorities[i]);
        EXPECT_EQ(read.value("NIMBAL_COMPONENT", ""), line[5]);
        EXPECT_EQ(read.value("NIMBAL_SUB_DOMAIN", ""), line[4]);
        EXPECT_EQ(read.value("NIMBAL_THREAD", ""), line[8]);
        EXPECT_EQ(read.value("NIMBAL_LOG_FILE", ""), logPath());
        EXPECT_EQ(read.value("NIMBAL_CONSOLE_USER", ""), nameOfEffectiveUser());
    }
    EXPECT_EQ(i, lines.size());
}

} // namespace
