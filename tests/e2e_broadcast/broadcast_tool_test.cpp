/*
 * Runs the nimbal command-line tool as a child process and checks what reaches a private bus, its
 * exit codes, its error output and the log. The fixture stages the two service files and attaches
 * a listener before a test sends, so next() hands out the messages in the order they arrived.
 * Tests that capture output, or keep a monitor running beside the sender, start the tool with
 * ChildOptions instead of through runTool. Exit code 0 stands for done, 1 for a request the
 * library refused and 2 for malformed arguments.
 */
#include "bus_listening.h"
#include "private_bus.h"
#include "staged_services.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace nimbal::test;

// `nimbal --root <sandbox root> ARGS...` with the test's HOME and bus.
int runTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{NIMBAL_TOOL, "--root", sandbox().root};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCommand(argv);
}

class BroadcastToolTest : public ::testing::Test {
protected:
    void SetUp() override { stageBusServices(); }
    void TearDown() override { unstageBusServices(); }

    // Declaration order matters: the bus must exist before listenOnBus() runs, and it outlives the
    // listener on destruction. Both are built before SetUp.
    PrivateBus bus_;
    std::unique_ptr<nimbal::bus::BusListener> listener_ = listenOnBus();
};

// One broadcast gives two messages with the same payload. --type replaces the type of the first
// only; the second keeps its nimbal5/ type.
TEST_F(BroadcastToolTest, BroadcastPassesStatusCallerAndType) {
    ASSERT_EQ(runTool({"broadcast", "--status", "signedIn", "--caller", "KVN_Setup", "--type",
                       "my.type", "--app", "com.orvane.setup"}),
              0);
    const std::string payload =
        "<KVNZELStatus><Status>signedIn</Status> <CallerID>KVN_Setup</CallerID></KVNZELStatus>";
    const auto first = listener_->next(kArrival);
    // ASSERT, because the lines after it dereference the result.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, "my.type");
    EXPECT_EQ(first->payload, payload);
    const auto second = listener_->next(kArrival);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->type, "nimbal5/com.orvane.kvn.KVNZELStatus");
    EXPECT_EQ(second->payload, payload);
}

TEST_F(BroadcastToolTest, BroadcastSaysThatEachGenerationWentOut) {
    ChildOptions options;
    options.standardErrorFile = sandbox().folder + "/broadcast.err";
    // Bypasses runTool, which has no way to pass the options that send standard error to a file.
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "--root", sandbox().root, "broadcast", "--status", "s"},
                         nullptr, options),
              0);
    EXPECT_EQ(readFile(options.standardErrorFile),
              "nimbal: broadcast: generation 4: sent\nnimbal: broadcast: generation 5: sent\n");
    // With one service gone the other still goes out, and the command is done.
    std::remove((sandbox().root + "/Library/Application Support/Orvane/HYDServiceManager4/lib/"
                                  "ServiceManager-Launcher.dylib")
                    .c_str());
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "--root", sandbox().root, "broadcast", "--status", "s"},
                         nullptr, options),
              0);
    // An exact match, so the second run has to start the file afresh: the two lines of the first
    // run must be gone.
    EXPECT_EQ(readFile(options.standardErrorFile),
              "nimbal: broadcast: generation 4: not installed\n"
              "nimbal: broadcast: generation 5: sent\n");
}

// A monitor started as a child, listening once it has said so.
pid_t startMonitor(const std::vector<std::string>& options, const std::string& stem) {
    // A single broadcast yields two messages, so --count 2 lets the monitor finish by itself after
    // one.
    std::vector<std::string> argv{NIMBAL_TOOL, "monitor", "--count", "2", "--timeout", "20"};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildOptions child;
    child.standardOutputFile = stem + ".out";
    child.standardErrorFile = stem + ".err";
    const pid_t pid = spawnChild(argv, child);
    // A message sent before the monitor listens would be missed, so the first output on standard
    // error is awaited, for at most 1000 x 10 ms = 10 s.
    for (int tries = 0; tries < 1000 && readFile(child.standardErrorFile).empty(); ++tries) {
        ::usleep(10000);
    }
    // EXPECT, since the ASSERT macros return no value and do not compile in a function that
    // returns a pid.
    EXPECT_EQ(readFile(child.standardErrorFile), "nimbal monitor: listening\n");
    return pid;
}

TEST_F(BroadcastToolTest, MonitorPrintsOneLinePerMessageAsTextOrJson) {
    const std::string stem = sandbox().folder + "/monitor";
    const pid_t text = startMonitor({}, stem + "-text");
    const pid_t json = startMonitor({"--json"}, stem + "-json");
    // The status holds a real newline, a real tab and one backslash. Both formats must print them
    // as two characters each (\n, \t, \\), which keeps a message on one line.
    ASSERT_EQ(runTool({"broadcast", "--status", "two\nlines\t\\", "--caller", "C"}), 0);
    EXPECT_EQ(waitForChild(text, 30), 0);
    EXPECT_EQ(waitForChild(json, 30), 0);
    const std::string payload = "<KVNZELStatus><Status>two\\nlines\\t\\\\</Status> "
                                "<CallerID>C</CallerID></KVNZELStatus>";
    EXPECT_EQ(readFile(stem + "-text.out"), "4 nimbal4/com.orvane.kvn.KVNZELStatus " + payload +
                                                "\n" + "5 nimbal5/com.orvane.kvn.KVNZELStatus " +
                                                payload + "\n");
    const std::vector<std::string> lines = readLines(stem + "-json.out");
    // Guards the indexing of lines[0] and lines[1] below.
    ASSERT_EQ(lines.size(), 2U);
    for (const auto& [line, generation] :
         {std::pair{lines[0], std::string("4")}, std::pair{lines[1], std::string("5")}}) {
        // Looks for fragments only, so the order of the JSON fields is left open.
        EXPECT_NE(line.find("\"generation\":" + generation), std::string::npos) << line;
        EXPECT_NE(line.find("\"payload\":\"" + payload + "\""), std::string::npos) << line;
    }
}

// Both services are staged, yet the first message to arrive is already generation 5, and its
// payload has no CallerID element.
TEST_F(BroadcastToolTest, SignoutSendsTheSignOutMessage) {
    ASSERT_EQ(runTool({"signout", "--status", "signedOut"}), 0);
    const auto received = listener_->next(kArrival);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->generation, 5);
    EXPECT_EQ(received->type, "nimbal5/com.orvane.kvn.KVNSIGNOUTStatus");
    EXPECT_EQ(received->payload, "<KVNSIGNOUTStatus><Status>signedOut</Status></KVNSIGNOUTStatus>");
}

TEST_F(BroadcastToolTest, WithoutAStatusTheLibraryRefusesAndTheToolFails) {
    // Taken before the tool runs, so that only lines added from here on are counted. The tool's
    // process writes to the same log file that this process reads.
    const std::size_t mark = logSize();
    EXPECT_EQ(runTool({"broadcast", "--caller", "KVN_Setup"}), 1);
    EXPECT_EQ(runTool({"signout"}), 1);
    EXPECT_FALSE(listener_->next(kQuiet));
    EXPECT_EQ(
        countLogged(mark, "ERROR", "Invalid status message to broadcastNimbalEvent quitting..."),
        1);
    EXPECT_EQ(countLogged(mark, "ERROR",
                          "Invalid status message to broadcastSignoutNimbalEvent quitting..."),
              1);
}

// In order: an option without its value, an unknown option, an option that belongs to the other
// command, and a stray extra word.
TEST_F(BroadcastToolTest, MalformedArgumentsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"broadcast", "--status"},
        {"broadcast", "--status", "s", "--colour", "red"},
        {"signout", "--caller", "x"},
        {"signout", "--status", "s", "extra"},
    };
    for (const auto& arguments : cases) {
        EXPECT_EQ(runTool(arguments), 2) << arguments[1];
    }
    // One check after the loop covers all the cases: a usage error must be found before anything
    // is sent.
    EXPECT_FALSE(listener_->next(kQuiet));
}

} // namespace
