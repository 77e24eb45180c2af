/*
 * Runs the built tool's close-notifiers command as a child process and checks what its caller
 * sees, the exit status and standard error. The first test pairs the command with a live notifier
 * on a private bus. The second gives it no reachable bus and compares what it says with standard
 * error in a file and on a terminal.
 */
#include "notifier_processes.h"
#include "private_bus.h"
#include "support/files.h"
#include "support/private_namespaces.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using nimbal::test::runCommand;

constexpr int kNotifierLockId = 77445459;

TEST(CloseNotifiersCommandTest, ClosesAQuittingNotifierAndRefusesArguments) {
    nimbal::test::removeSemaphoreSet("/tmp", kNotifierLockId);
    const nimbal::test::PrivateBus bus;
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "close-notifiers"}), 0) << "no notifier runs";

    nimbal::test::ChildProgram notifier(nimbal::test::notifierCopy(), "");
    // The notifier must be up before the command runs; otherwise the command could succeed simply
    // because it found nobody to close.
    ASSERT_TRUE(notifier.printed("ready"));
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "close-notifiers"}), 0);
    // Status 0 means it exited by itself; a notifier ended by SIGKILL would give 128 + 9 = 137
    // here.
    EXPECT_EQ(notifier.finish(), 0) << "the notifier did not quit by itself";

    EXPECT_EQ(runCommand({NIMBAL_TOOL, "close-notifiers", "now"}), 2);
    EXPECT_EQ(runCommand({NIMBAL_TOOL, "close-notifiers", "--force"}), 2);
    nimbal::test::removeSemaphoreSet("/tmp", kNotifierLockId);
}

// On a terminal the tool says what it waits for; elsewhere it keeps quiet.
TEST(CloseNotifiersCommandTest, SaysWhatItWaitsForOnATerminalOnly) {
    if (!nimbal::test::inPrivateNamespaces()) {
        GTEST_SKIP() << "needs root, to run in PID, mount and IPC namespaces of its own";
    }
    const std::string root = nimbal::test::freshFolder("notifiers-root");
    // No socket exists at this path in the fresh folder, so the command cannot reach a bus.
    // Passing the address through env leaves this process's own environment unchanged.
    const std::string noBus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + root + "/no-bus";
    nimbal::test::ChildOptions quiet;
    quiet.standardErrorFile = root + "/errors";
    const pid_t offTerminal = nimbal::test::spawnChild(
        {"/usr/bin/env", noBus, NIMBAL_TOOL, "--root", root, "close-notifiers"}, quiet);
    EXPECT_EQ(nimbal::test::waitForChild(offTerminal, 60), 0);
    EXPECT_EQ(nimbal::test::readFile(root + "/errors"), "");

    // The tool's standard error is the terminal that Python's pty module
    // makes; what the tool wrote there comes back on standard output.
    const char* const script = R"(
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
said = b""
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    said += chunk
sys.stdout.write(said.decode())
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
)";
    std::string output;
    // With -c, sys.argv[1] is the tool's path, and the script exits with the tool's own status, so
    // 0 here covers both.
    ASSERT_EQ(nimbal::test::runCommand({"/usr/bin/env", noBus, "/usr/bin/python3", "-c", script,
                                        NIMBAL_TOOL, "--root", root, "close-notifiers"},
                                       &output),
              0);
    // The terminal turns the tool's newline into a carriage return and newline, hence the \r\n.
    EXPECT_EQ(output, "nimbal: close-notifiers: waiting up to 30 s for the update notifiers to "
                      "quit, then up to 2 s after ending them\r\n");
}

} // namespace
