#include "tool_run.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using nimbal::test::readLines;
using nimbal::test::runTool;

// Ids of these tests' own locks, one for each test, as they may run at the
// same time; their sets are removed again at the end.
constexpr int kRunId = 0x5d;
constexpr int kAcquireId = 0x5e;
constexpr int kSignalId = 0x5f;
constexpr int kHoldId = 0x60;

// The tool runs with the sandbox's system root, where root keeps its lock
// files. Removes the set of a test's lock when the test ends; only its own, as the
// others may be in use.
class LockRun : public ::testing::Test {
protected:
    void TearDown() override {
        if (used != 0) {
            nimbal::test::removeSemaphoreSet("/tmp", used);
        }
    }

    std::string lockId(int id) {
        used = id;
        return std::to_string(id);
    }

private:
    int used = 0;
};

// Whether `file` came to exist within ten seconds.
bool comesToExist(const std::string& file) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (nimbal::test::exists(file)) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

// A turn of one runner ($2 its number, $3 the pause): it makes the folder "inside" (which fails
// while another runner is inside), writes "start N" and "end N" around a pause, and leaves again.
// An overlap shows as a failed mkdir (status 9) and as lines of two runners interleaved.
const char* const kTurn = "mkdir \"$1/inside\" || exit 9\n"
                          "echo \"start $2\" >> \"$1/trace\"\n"
                          "sleep \"$3\"\n"
                          "echo \"end $2\" >> \"$1/trace\"\n"
                          "rmdir \"$1/inside\"\n";

// Starts `count` runners at once, each through `prefix` (a lock run, or
// nothing) and pausing for `pause` seconds, and waits for them: their
// statuses.
std::vector<int> runAtOnce(const std::vector<std::string>& prefix, const std::string& folder,
                           int count, const char* pause) {
    std::vector<pid_t> runners;
    for (int runner = 1; runner <= count; ++runner) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(),
                    {"/bin/sh", "-c", kTurn, "sh", folder, std::to_string(runner), pause});
        runners.push_back(nimbal::test::spawnChild(argv));
    }
    std::vector<int> statuses;
    statuses.reserve(runners.size());
    for (const pid_t runner : runners) {
        statuses.push_back(nimbal::test::waitForChild(runner, 60));
    }
    return statuses;
}

TEST_F(LockRun, TwoRunsAtOnceNeverOverlap) {
    // Without the lock the turns do overlap: the check sees it.
    const std::string loose = nimbal::test::freshFolder("lock-run-loose");
    const std::vector<int> unlocked = runAtOnce({}, loose, 2, "1");
    EXPECT_TRUE(unlocked[0] == 9 || unlocked[1] == 9) << "the turns did not overlap";

    const std::string folder = nimbal::test::freshFolder("lock-run");
    const int runners = 4;
    const std::string id = lockId(kRunId);
    const std::vector<int> statuses = runAtOnce(
        {NIMBAL_TOOL, "--root", nimbal::test::sandbox().root, "lock", "run", id, "--wait", "--"},
        folder, runners, "0.2");
    for (const int status : statuses) {
        EXPECT_EQ(status, 0);
    }
    const std::vector<std::string> trace = readLines(folder + "/trace");
    ASSERT_EQ(trace.size(), 2U * runners);
    for (std::size_t at = 0; at < trace.size(); at += 2) {
        ASSERT_EQ(trace[at].rfind("start ", 0), 0U) << trace[at];
        EXPECT_EQ(trace[at + 1], "end " + trace[at].substr(6)) << "turns interleaved";
    }
    EXPECT_EQ(runTool({"--root", nimbal::test::sandbox().root, "lock", "test", id}).output,
              "free\n");
}

TEST_F(LockRun, HoldsTheLockWhileTheProgramRuns) {
    const std::string folder = nimbal::test::freshFolder("lock-run-holds");
    const std::string id = lockId(kHoldId);
    const pid_t runner = nimbal::test::spawnChild(
        {NIMBAL_TOOL, "--root", nimbal::test::sandbox().root, "lock", "run", id, "--", "/bin/sh",
         "-c", "touch \"$1/started\"; while [ ! -e \"$1/stop\" ]; do sleep 0.02; done; exit 3",
         "sh", folder});
    ASSERT_TRUE(comesToExist(folder + "/started"));
    EXPECT_EQ(runTool({"--root", nimbal::test::sandbox().root, "lock", "test", id}).output,
              "locked\n");
    const auto refused =
        runTool({"--root", nimbal::test::sandbox().root, "lock", "run", id, "--", "/bin/true"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errors,
              "nimbal: lock: deployment lock " + id + " is held by another process\n");
    const auto timedOut = runTool(
        {"--root", nimbal::test::sandbox().root, "lock", "run", id, "--wait=1", "--", "/bin/true"});
    EXPECT_EQ(timedOut.status, 1);
    EXPECT_EQ(timedOut.errors, "nimbal: lock: deployment lock " + id + " still held after 1 s\n");
    nimbal::test::writeFile(folder + "/stop", "");
    EXPECT_EQ(nimbal::test::waitForChild(runner, 20), 3);
    EXPECT_EQ(runTool({"--root", nimbal::test::sandbox().root, "lock", "test", id}).output,
              "free\n");
}

TEST_F(LockRun, ASignalToTheToolGoesToTheProgram) {
    const std::string folder = nimbal::test::freshFolder("lock-run-signal");
    const std::string id = lockId(kSignalId);
    const pid_t runner = nimbal::test::spawnChild(
        {NIMBAL_TOOL, "--root", nimbal::test::sandbox().root, "lock", "run", id, "--", "/bin/sh",
         "-c", "trap 'exit 7' TERM; touch \"$1/started\"; while :; do sleep 0.02; done", "sh",
         folder});
    ASSERT_TRUE(comesToExist(folder + "/started"));
    ::kill(runner, SIGTERM);
    // The tool outlives the signal, so the lock is not given up under the
    // program, and ends with the program's status.
    EXPECT_EQ(nimbal::test::waitForChild(runner, 20), 7);
    EXPECT_EQ(runTool({"--root", nimbal::test::sandbox().root, "lock", "test", id}).output,
              "free\n");
}

TEST_F(LockRun, AcquireWaitsForTheLock) {
    const std::string folder = nimbal::test::freshFolder("lock-acquire-wait");
    const std::string id = lockId(kAcquireId);
    const pid_t runner = nimbal::test::spawnChild(
        {NIMBAL_TOOL, "--root", nimbal::test::sandbox().root, "lock", "run", id, "--", "/bin/sh",
         "-c", "touch \"$1/started\"; while [ ! -e \"$1/stop\" ]; do sleep 0.02; done", "sh",
         folder});
    ASSERT_TRUE(comesToExist(folder + "/started"));
    const auto timedOut =
        runTool({"--root", nimbal::test::sandbox().root, "lock", "acquire", id, "--wait=1"});
    EXPECT_EQ(timedOut.status, 1);
    EXPECT_EQ(timedOut.output, "");
    nimbal::test::ChildOptions options;
    options.standardOutputFile = folder + "/held";
    const pid_t waiter = nimbal::test::spawnChild(
        {NIMBAL_TOOL, "--root", nimbal::test::sandbox().root, "lock", "acquire", id, "--wait"},
        options);
    ::usleep(300000);
    EXPECT_EQ(nimbal::test::readFile(folder + "/held"), "") << "taken while held";
    nimbal::test::writeFile(folder + "/stop", "");
    EXPECT_EQ(nimbal::test::waitForChild(runner, 20), 0);
    bool held = false;
    for (int tries = 0; tries < 1000 && !held; ++tries) {
        held = nimbal::test::readFile(folder + "/held") == "held\n";
        ::usleep(10000);
    }
    EXPECT_TRUE(held);
    EXPECT_EQ(runTool({"--root", nimbal::test::sandbox().root, "lock", "test", id}).output,
              "locked\n");
    ::kill(waiter, SIGTERM);
    nimbal::test::waitForChild(waiter, 20);
    EXPECT_EQ(runTool({"--root", nimbal::test::sandbox().root, "lock", "test", id}).output,
              "free\n");
}

} // namespace
