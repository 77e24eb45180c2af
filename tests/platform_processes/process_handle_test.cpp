#include "platform/processes/process_handle.h"
#include "support/processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbal::platform {
namespace {

// The pidfd of a child that has ended and been waited for: its id is free
// for anybody to take.
UniqueFd pidfdOfAnEndedChild() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0U)));
    ::waitpid(child, nullptr, 0);
    return pidfd;
}

// A handle whose process ended while another took its id reads no facts,
// though the newcomer's may be read, and its kill reaches nobody.
TEST(ProcessHandle, AnIdReusedBehindThePidfdHasNoFacts) {
    const pid_t newcomer = test::spawnChild({"/bin/sleep", "60"});
    ASSERT_GT(newcomer, 0);
    const std::optional<ProcessHandle> direct = ProcessHandle::open(newcomer);
    ASSERT_TRUE(direct && direct->facts());

    UniqueFd ended = pidfdOfAnEndedChild();
    ASSERT_TRUE(ended);
    const ProcessHandle reused = test_seam::handleWithReusedId(newcomer, std::move(ended));
    EXPECT_FALSE(reused.facts());
    EXPECT_FALSE(reused.kill());
    EXPECT_EQ(::waitpid(newcomer, nullptr, WNOHANG), 0) << "the newcomer was killed";

    ::kill(newcomer, SIGKILL);
    test::waitForChild(newcomer, 10);
}

} // namespace
} // namespace nimbal::platform
