/*
 * Runs the nimbal tool's lock command as real processes and judges it by exit status and printed
 * text. One test follows a single lock from free to held to free again, with a ToolLockHolder as
 * the holder that gets killed; the other feeds the tool malformed command lines.
 */
#include "lock_processes.h"
#include "support/processes.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using nimbal::test::lockTool;
using nimbal::test::runCommand;
using nimbal::test::ScopedTmpLockIds;
using nimbal::test::ToolLockHolder;

// The tool is given only the low byte, 0xd1 or 209. ftok uses just those eight bits too, so both
// numbers lead to the same key.
constexpr int kToolId = 0x3d1;

// A failing command comes back as "exit N", so a comparison with "free\n" or "locked\n" fails and
// shows the status.
std::string lockState(int lockId) {
    std::string output;
    const int status = runCommand(lockTool({"test", std::to_string(lockId & 0xff)}), &output);
    return status == 0 ? output : "exit " + std::to_string(status);
}

TEST(LockCommandTest, AcquireTestAndWaitWorkOnOneLockAcrossProcesses) {
    const ScopedTmpLockIds ids({kToolId});
    const std::string id = std::to_string(kToolId & 0xff);
    EXPECT_EQ(lockState(kToolId), "free\n");
    EXPECT_EQ(runCommand(lockTool({"wait", id})), 0) << "nothing to wait for";

    ToolLockHolder holder(kToolId);
    ASSERT_TRUE(holder.holds());
    EXPECT_EQ(lockState(kToolId), "locked\n");
    EXPECT_EQ(runCommand(lockTool({"acquire", id})), 1);

    const pid_t waiter = nimbal::test::spawnChild(lockTool({"wait", id}));
    // Gives a wait that wrongly returns time to do so. With WNOHANG, 0 means the child still runs
    // and is not yet reaped, which leaves it for waitForChild below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(::waitpid(waiter, &status, WNOHANG), 0) << "wait returned while the lock was held";
    EXPECT_EQ(holder.killHard(), 128 + SIGKILL);
    EXPECT_EQ(nimbal::test::waitForChild(waiter, 10), 0);
    EXPECT_EQ(lockState(kToolId), "free\n") << "the killed holder's lock came back";
}

TEST(LockCommandTest, WrongArgumentsAreUsageErrors) {
    const std::vector<std::vector<std::string>> wrong = {
        {"lock"},
        {"lock", "take", "1"},
        {"lock", "test"},
        {"lock", "test", "1x"},
        {"lock", "test", "99999999999"},
        {"lock", "test", "1", "2"},
        {"lock", "test", "--force"},
    };
    for (const auto& arguments : wrong) {
        // Put together by hand because lockTool would add its own "lock" and a --root option.
        std::vector<std::string> argv{NIMBAL_TOOL};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(runCommand(argv), 2) << arguments.back();
    }
}

} // namespace
